/*
 * Connects a SessionRecorder to the application's menus and tells the user how a recording ended.
 * attach() must come first, because start() takes the engine from the delegate stored there. The
 * menu item then either stops a running recording or asks for a path and calls start(). An end
 * reaches ended() by the recorder's observer or by the outcome returned to stop(); from there the
 * label is refreshed and the message goes through tell().
 */
#include "SessionRecording.h"

#include "AppDelegate.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>

namespace rovelin {

const QString SessionRecording::recordText = QStringLiteral("Record a Session…");
const QString SessionRecording::stopText = QStringLiteral("Stop Recording");

namespace {
// Returns before the user has chosen: open() does not wait, so the connection keeps its own copy
// of the callback. Cancelling emits no fileSelected, and chosen is then not called. The dialog
// deletes itself on closing.
void chooseWithDialog(QWidget* parent, std::function<void(const QString&)> chosen) {
    const QString name = QStringLiteral("rovelin-session-%1.jsonl")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    auto* dialog = new QFileDialog(parent, QStringLiteral("Record a Session"), QDir::home().filePath(name),
                                   QStringLiteral("Replay scripts (*.jsonl)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path); });
    dialog->open();
}

QString describe(const RecordingOutcome& outcome) {
    const QString path = QString::fromStdString(outcome.path);
    switch (outcome.end) {
    case RecordingEnd::stopped: return QStringLiteral("Saved to %1.").arg(path);
    case RecordingEnd::sizeLimit: return QStringLiteral("It reached its size limit and was saved to %1.").arg(path);
    case RecordingEnd::timeLimit: return QStringLiteral("It reached its time limit and was saved to %1.").arg(path);
    case RecordingEnd::failed:
        return QStringLiteral("It could not be saved to %1 (%2).").arg(path, QString::fromStdString(outcome.problem));
    }
    return {};
}
} // namespace

SessionRecording::SessionRecording(EnginePlatform platform, Options options)
    : recorder_(platform), options_(std::move(options)) {
    recorder_.setEndObserver([this](const RecordingOutcome& outcome) { ended(outcome); });
}

// The outcome is dropped here, whereas stop() passes it to ended().
SessionRecording::~SessionRecording() { recorder_.stop(); }

void SessionRecording::addItem(QMenu& menu, QAction* item) {
    // Above the last separator: next to About and Start at Login, before Quit.
    QAction* before = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) before = action;
    }
    // With no separator in the menu, before is null and insertAction() appends the item.
    menu.insertAction(before, item);
}

void SessionRecording::attach(AppDelegate& delegate) {
    // Kept as a plain pointer, so the delegate has to outlive every later use of this object that
    // reads it.
    delegate_ = &delegate;
    // One action in both menus: one command, whichever menu shows it.
    auto* item = new QAction(recordText, this);
    connect(item, &QAction::triggered, this, &SessionRecording::menuItemTriggered);
    menuItem_ = item;
    // Offered only while smoothing can start: checked as a menu opens.
    for (QMenu* menu : {delegate.menu(), delegate.windowMenu()}) {
        if (!menu) continue;
        addItem(*menu, item);
        connect(menu, &QMenu::aboutToShow, this, &SessionRecording::refreshItems);
    }
    // Quitting ends the recording through stop(), which also reports the outcome.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &SessionRecording::stop);
    refreshItems();
}

QString SessionRecording::start(const QString& path) {
    if (!delegate_) return QStringLiteral("the application has not started");
    // The recorder gets the path as bytes in the file system's encoding; a returned text says why
    // it did not start.
    const std::optional<std::string> problem =
        recorder_.start(delegate_->engine(), QFile::encodeName(path).toStdString(), options_.recorder);
    refreshItems();
    return problem ? QString::fromStdString(*problem) : QString();
}

void SessionRecording::stop() {
    // Without an outcome from the recorder nothing is refreshed or told.
    if (const std::optional<RecordingOutcome> outcome = recorder_.stop()) ended(*outcome);
}

void SessionRecording::menuItemTriggered() {
    if (recorder_.isRecording()) {
        stop();
        return;
    }
    QWidget* parent = delegate_ && delegate_->settings() ? delegate_->settings()->window() : nullptr;
    // The choice may arrive after this object is gone, hence the guarded pointer; an empty path
    // counts as cancelled.
    const auto chosen = [self = QPointer<SessionRecording>(this)](const QString& path) {
        if (!self || path.isEmpty()) return;
        if (const QString problem = self->start(path); !problem.isEmpty())
            self->tell(QStringLiteral("The recording could not start"), QStringLiteral("%1: %2").arg(path, problem));
    };
    if (options_.chooseFile) options_.chooseFile(parent, chosen);
    else chooseWithDialog(parent, chosen);
}

void SessionRecording::ended(const RecordingOutcome& outcome) {
    refreshItems();
    tell(outcome.end == RecordingEnd::failed ? QStringLiteral("The recording was lost")
                                             : QStringLiteral("Recording ended"),
         describe(outcome));
}

void SessionRecording::refreshItems() {
    const QString text = recorder_.isRecording() ? stopText : recordText;
    if (menuItem_) {
        menuItem_->setText(text);
        // A session can be recorded only where smoothing can start; one in
        // progress can always be stopped.
        menuItem_->setEnabled(recorder_.isRecording() || (delegate_ && delegate_->isTrusted()));
    }
}

void SessionRecording::tell(const QString& title, const QString& text) {
    // A supplied callback replaces both standard error and the message on screen.
    if (options_.tell) return options_.tell(title, text);
    const QByteArray line = (QStringLiteral("rovelin: ") + title + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    // Before attach() standard error is the only place to write to.
    if (!delegate_) return;
    // Said where the user looks: the window when it shows or is all there is,
    // else the tray's message.
    const QWidget* window = delegate_->settings() ? delegate_->settings()->window() : nullptr;
    const bool windowShown = window && window->isVisible();
    // With the tray icon visible and the window hidden, the tray speaks; in the other cases, such
    // as a window on screen or no tray icon, the delegate does.
    if (delegate_->item() && delegate_->item()->isVisible() && !windowShown) delegate_->item()->showMessage(title, text);
    else delegate_->tell(title, text);
}

} // namespace rovelin
