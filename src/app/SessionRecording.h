#pragma once

// Recording a session from the application: `rovelin --record FILE` at
// launch, and the menu item "Record a Session…", which stops the recording
// while one runs. The recorder stands between the engine and the desktop's
// seams; the file is the replay script rovelin-replay reads. Main thread only.

#include <rovelin/Platform.h>
#include <rovelin/SessionRecorder.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace rovelin {

class AppDelegate;

class SessionRecording final : public QObject {
public:
    struct Options {
        // The limits, and whether application ids are kept (--record-apps).
        RecordingOptions recorder;
        // Asks where to save; calls back with the path, or an empty one when
        // the user cancels. Empty: a save dialog over `parent`.
        std::function<void(QWidget* parent, std::function<void(const QString&)> chosen)> chooseFile;
        // Tells the user how a recording ended or why it could not start.
        // Empty: the tray's message, and standard error.
        std::function<void(const QString& title, const QString& text)> tell;
    };

    static const QString recordText;
    static const QString stopText;

    SessionRecording(EnginePlatform platform, Options options);
    ~SessionRecording() override;

    // The engine's seams, through the recorder.
    EnginePlatform platform() { return recorder_.platform(); }
    // Adds the item to the delegate's menus (after launch) and stops the
    // recording when the application quits.
    void attach(AppDelegate& delegate);

    // Starts recording into `path`; what went wrong, or empty.
    QString start(const QString& path);
    void stop();
    bool isRecording() const { return recorder_.isRecording(); }
    QAction* menuItem() const { return menuItem_; }

    // The menu item: asks for a file, or stops the recording in progress.
    void menuItemTriggered();

private:
    void ended(const RecordingOutcome& outcome);
    void refreshItems();
    void tell(const QString& title, const QString& text);
    static void addItem(QMenu& menu, QAction* item);

    SessionRecorder recorder_;
    Options options_;
    AppDelegate* delegate_ = nullptr;
    QPointer<QAction> menuItem_;
};

} // namespace rovelin
