#include "SettingsWindowController.h"

#include "ApplicationPicker.h"
#include "DesignAppearance.h"
#include "DesignButton.h"
#include "DesignSurface.h"
#include "DesktopEntryCatalog.h"
#include "NameCollation.h"
#include "SettingsLayout.h"
#include "TopAlignedDocumentView.h"

#include <rovelin/ScrollEngine.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCollator>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace rovelin {

void configureApplicationDialog(QFileDialog& dialog, const std::vector<std::filesystem::path>& dataDirs) {
    dialog.setWindowTitle(QStringLiteral("Choose an app to exclude"));
    // Qt's own dialog, drawn in the window's colours.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(QStringLiteral("/usr/share/applications"));
    QList<QUrl> places;
    for (const std::filesystem::path& dir : dataDirs) {
        const QString applications = QFile::decodeName((dir / "applications").c_str());
        if (QFileInfo(applications).isDir()) places << QUrl::fromLocalFile(applications);
    }
    if (!places.isEmpty()) dialog.setSidebarUrls(places);
    dialog.setNameFilter(QStringLiteral("Applications (*.desktop)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The identifier comes from where the entry lies, not where a link points.
    dialog.setOption(QFileDialog::DontResolveSymlinks, true);
}

// --- App exclusions page -----------------------------------------------------

QWidget* SettingsWindowController::exclusionsPageView() {
    auto* document = new TopAlignedDocumentView;
    document->rowLayout()->addWidget(exclusionList_);
    QScrollArea* scroll = transparentScrollArea(280);
    exclusionScroll_ = scroll;
    scroll->setWidget(document);
    // The scroll area paints its document's background unless told otherwise.
    document->setAutoFillBackground(false);
    auto* surface = new DesignSurface;
    pin(scroll, surface, 18);

    QLabel* heading = makeLabel(QStringLiteral("Make exceptions."), 32, QFont::Bold, DesignTokens::text(), true);
    QLabel* subtitle = makeLabel(QStringLiteral("Keep games, remote desktops, or any app you prefer unchanged."), 15,
                                 QFont::Normal, DesignTokens::textMuted(), true);
    // Where this desktop does not tell which app is in front, say so and how to change it.
    if (const QString notice = coordinator_.exclusionsNotice(); !notice.isEmpty()) {
        subtitle->setText(subtitle->text() + QStringLiteral("\n\n") + notice);
    }
    auto* add = new DesignButton(QStringLiteral("Add an application\u2026"));
    addButton_ = add;
    add->setPrimary(true);
    connect(add, &DesignButton::clicked, this, &SettingsWindowController::addExclusion);

    return page({heading, subtitle, surface, add}, 16);
}

void SettingsWindowController::reloadExclusions() {
    while (QLayoutItem* item = exclusionRows_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Deleted later: the Remove button that asked for this reload is one of them.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        delete item;
    }

    // In the order of the names shown, as the user's language sorts them
    // ("aardvark" before "Zeta", "14" before "134"); equal names by id.
    struct Shown {
        QString id;
        QString name;
        QString icon;
        bool smoothsItself = false;
    };
    std::vector<Shown> shown;
    for (const std::string& stored : coordinator_.engine().excluded) {
        const std::optional<DesktopEntry> entry = findApplicationEntry(stored, dataDirs_, locale_);
        // Browsers left alone by default are listed only where they are installed.
        const bool smoothsItself = coordinator_.smoothsItself(stored);
        if (smoothsItself && !entry) continue;
        const QString id = QString::fromStdString(stored);
        shown.push_back({id, entry ? QString::fromStdString(entry->name) : id,
                         entry ? QString::fromStdString(entry->icon) : QString(), smoothsItself});
    }
    if (shown.empty()) {
        exclusionRows_->addWidget(
            makeLabel(QStringLiteral("No exceptions yet."), 15, QFont::DemiBold, DesignTokens::text(), true));
        exclusionRows_->addWidget(makeLabel(QStringLiteral("Smoothing is available in every app unless you add it here."),
                                            13, QFont::Normal, DesignTokens::textMuted(), true));
    }
    const QCollator collator = nameCollator(locale_);
    std::stable_sort(shown.begin(), shown.end(), [&collator](const Shown& a, const Shown& b) {
        const int order = collator.compare(a.name, b.name);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    DesignButton* lastRemove = nullptr;
    for (const Shown& row : shown) {
        const QString& id = row.id;
        const QString& name = row.name;
        // No entry gives the id as the name: say why instead of showing it twice.
        // A browser is there because it animates the wheel itself; Remove smooths it.
        const QString detail = row.smoothsItself ? QStringLiteral("Smooths scrolling itself")
                               : name == id      ? QStringLiteral("Not installed")
                                                 : id;

        auto* remove = new DesignButton(QStringLiteral("Remove"));
        remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        remove->setObjectName(id);
        remove->setAccessibleName(QStringLiteral("Remove ") + name + QStringLiteral(" from exclusions"));
        connect(remove, &DesignButton::clicked, this, [this, remove] { removeExclusion(remove); });

        // Names and ids wrap anywhere: a long one never widens the list
        // past its visible width nor pushes the button out of it.
        QWidget* text = verticalStack({wrapAnywhere(name, 15, QFont::DemiBold, DesignTokens::text()),
                                       wrapAnywhere(detail, 11, QFont::Normal, DesignTokens::textMuted())},
                                      4);
        text->setMinimumWidth(0);
        QWidget* icon = ApplicationPicker::iconView(row.icon);
        icon->setObjectName(QStringLiteral("applicationIcon"));
        exclusionRows_->addWidget(horizontalStack({icon, text, remove}, 10, 1));
        lastRemove = remove;
    }
    // Rows are made after the button below them: Tab visits the list first.
    if (lastRemove != nullptr && addButton_ != nullptr) QWidget::setTabOrder(lastRemove, addButton_);
    announceAppearance(exclusionList_);
}

void SettingsWindowController::addExclusion() {
    QWidget* root = window_.get();
    if (root == nullptr) return;
    if (picker_ && picker_->isVisible()) {
        picker_->raise();
        picker_->activateWindow();
        return;
    }
    auto* picker = new ApplicationPicker(root);
    picker_ = picker;
    picker->setWindowModality(Qt::WindowModal);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &ApplicationPicker::applicationChosen, this,
            [this](const QString& id) { excludeApplication(id.toStdString()); });
    connect(picker, &ApplicationPicker::fileRequested, this, [this] {
        // Cancelling the file chooser comes back to the picker, not to nothing.
        returnToPicker_ = true;
        chooseExclusionFile();
    });
    connect(&catalog(), &DesktopEntryCatalog::changed, picker, [this] { fillPicker(); });
    fillPicker();
    picker->open();
}

ApplicationPicker* SettingsWindowController::picker() const { return picker_.data(); }

DesktopEntryCatalog& SettingsWindowController::catalog() {
    if (!catalog_) catalog_ = std::make_unique<DesktopEntryCatalog>(dataDirs_, locale_);
    return *catalog_;
}

void SettingsWindowController::fillPicker() {
    if (!picker_) return;
    // Until the first read is handed over the picker says it is loading.
    const auto index = catalog().published();
    if (!index) return;
    picker_->setRows(
        ApplicationPicker::rowsFor(*index, currentDesktopsFromEnvironment(), coordinator_.engine().excluded, locale_));
}

void SettingsWindowController::excludeApplication(const std::string& id) {
    if (id.empty()) return;
    coordinator_.engine().excluded.insert(id);
    coordinator_.saveSettings();
    reloadExclusions();
}

void SettingsWindowController::chooseExclusionFile() {
    QWidget* root = window_.get();
    if (root == nullptr || !chooser_) return;
    QPointer<SettingsWindowController> self(this);
    const bool backToPicker = std::exchange(returnToPicker_, false);
    chooser_(root, [self, backToPicker](const QString& path) {
        if (!self) return;
        if (path.isEmpty()) {
            if (backToPicker) self->addExclusion();
            return;
        }
        // The path as the file system spells it, not as Qt shows it.
        const auto id = applicationIdForFile(QFile::encodeName(path).toStdString(), self->dataDirs_);
        if (!id) return;
        self->excludeApplication(*id);
    });
}

void SettingsWindowController::removeExclusion(const QObject* sender) {
    if (sender == nullptr || sender->objectName().isEmpty()) return;
    const std::string id = sender->objectName().toStdString();
    auto& excluded = coordinator_.engine().excluded;
    if (auto found = excluded.find(id); found != excluded.end()) excluded.erase(found);
    coordinator_.saveSettings();
    reloadExclusions();
}

} // namespace rovelin
