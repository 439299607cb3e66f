#pragma once

// One running Rovelin per user. The first launch holds a lock file and
// listens on a local socket, both in the runtime directory; a later launch
// finds the lock held, asks the running one over the socket to show its
// window, and exits.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace rovelin {

class SingleInstance final : public QObject {
public:
    enum class Role {
        // We are the running instance.
        primary,
        // Another instance runs and was asked to show its window.
        secondary,
        // Another instance holds the lock but does not answer.
        unanswered,
    };

    // The line a later launch sends.
    static constexpr const char* showRequest = "show\n";

    // `directory`: where the lock and the socket live ($XDG_RUNTIME_DIR).
    explicit SingleInstance(const QString& directory);
    ~SingleInstance() override;

    static QString defaultDirectory();

    // Becomes the running instance, or tells the running one to show itself.
    // `waitMilliseconds` bounds how long a later launch waits for a running
    // instance that is still starting up.
    Role claim(int waitMilliseconds = 3000);

    // Called on the main loop each time a later launch asks for the window.
    void setReopenHandler(std::function<void()> handler) { reopen_ = std::move(handler); }

    QString socketPath() const { return directory_ + QStringLiteral("/rovelin.socket"); }
    QString lockPath() const { return directory_ + QStringLiteral("/rovelin.lock"); }
    bool isListening() const { return server_ && server_->isListening(); }

private:
    void acceptConnections();

    QString directory_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> reopen_;
};

} // namespace rovelin
