/*
 * Builds the settings window under test over a simulated platform and reads its exclusion rows
 * back as plain data. makeController ties a controller and a FakeCoordinator together in both
 * directions: the window calls the coordinator, whose saveSettings and toggle end in the window's
 * refresh.
 */
#include "SettingsTestSupport.h"

#include "DesignButton.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLayout>

namespace rovelin::test {

QApplication& application() {
    // QApplication keeps a reference to argc and needs argv for its whole life, so these are
    // static.
    static int argc = 1;
    static char name[] = "SettingsWindowTests";
    static char* argv[] = {name, nullptr};
    // Must come before the constructor, which picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QString fixture(const QString& relative) {
    return QStringLiteral(ROVELIN_SETTINGS_FIXTURES) + u'/' + relative;
}

std::vector<std::filesystem::path> fixtureDataDirs() { return {ROVELIN_SETTINGS_FIXTURES "/data"}; }

bool runLoopUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline, so one that came true in the last round still
    // counts.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// sim is declared before engine_, so the platform exists before the engine and outlives it.
FakeCoordinator::FakeCoordinator() : engine_(std::make_unique<ScrollEngine>(sim.platform(), nullptr)) {
    sim.events.trusted = false;
}

FakeCoordinator::~FakeCoordinator() = default;

void FakeCoordinator::saveSettings() {
    ++saves;
    if (window != nullptr) window->refresh();
}

// enabled turns true only after start() succeeds, and without trust start() is not even called.
// The refresh follows in either case, so a refused switch can go back to off.
void FakeCoordinator::toggle() {
    ++toggles;
    if (engine_->enabled) {
        engine_->enabled = false;
        engine_->stop();
    } else if (isTrusted() && engine_->start()) {
        engine_->enabled = true;
    }
    if (window != nullptr) window->refresh();
}

std::unique_ptr<SettingsWindowController> makeController(FakeCoordinator& coordinator, QStringList arguments,
                                                         QRect availableArea) {
    application();
    SettingsWindowOptions options{std::move(arguments), false, std::nullopt, {}};
    options.availableArea = [availableArea] { return availableArea; };
    auto controller = std::make_unique<SettingsWindowController>(coordinator, std::move(options));
    controller->setDesktopEntrySearch(fixtureDataDirs(), "en_US.UTF-8");
    // A plain pointer, so the controller must still be alive at any later saveSettings or toggle.
    coordinator.window = controller.get();
    controller->refresh();
    return controller;
}

ExclusionListView readExclusions(const SettingsWindowController& controller) {
    ExclusionListView view;
    QLayout* rows = controller.exclusionList()->layout();
    for (int i = 0; i < rows->count(); ++i) {
        QWidget* widget = rows->itemAt(i)->widget();
        // Layout items such as spacers carry no widget.
        if (widget == nullptr) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            view.emptyState << label->text();
            continue;
        }
        const QList<QLabel*> labels = widget->findChildren<QLabel*>();
        const QList<DesignButton*> buttons = widget->findChildren<DesignButton*>();
        ExclusionRow row;
        // A row short of labels or a button is still added with those fields empty, so the row
        // count matches the widgets.
        if (labels.size() >= 2) {
            row.name = labels[0]->text();
            row.identifier = labels[1]->text();
        }
        if (!buttons.isEmpty()) {
            row.removeIdentifier = buttons[0]->objectName();
            row.removeLabel = buttons[0]->accessibleName();
            row.removeButton = buttons[0];
        }
        view.rows.push_back(row);
    }
    return view;
}

} // namespace rovelin::test
