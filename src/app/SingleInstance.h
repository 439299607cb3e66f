#pragma once

// One running Rovelin per user. The first launch holds a lock file and
// listens on a local socket, both in a folder only this user can enter; a
// later launch finds the lock held, asks the running one over the socket to
// show its window (handing over its activation token, so that the desktop
// lets the window come to the front), and exits.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace rovelin {

// Where the lock and the socket live, or why there is no such place.
struct RuntimeFolder {
    QString path;
    // Empty when `path` is usable.
    QString problem;
};

// Why `path` is not a private folder of `owner` (see PrivateFolder.h): not
// a folder (a symbolic link counts as not), another owner, open to the group
// or others (a 0700 folder is expected), or below a folder that other users
// can change. Empty when it is one.
QString privateFolderProblem(const QString& path, uid_t owner);

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is a
// private folder of this user, else `fallback`, made 0700 step by step when
// missing and checked the same way. Never a shared name in /tmp.
RuntimeFolder choosePrivateRuntimeFolder(const QString& xdgRuntimeDir, const QString& fallback, uid_t owner);

// The longest socket path the kernel takes (sun_path less its NUL), bytes.
inline constexpr qsizetype longestSocketPathBytes = 107;

// What a later launch asks of the running one.
struct ActivationRequest {
    // The desktop's token for bringing a window to the front: the later
    // launch's XDG_ACTIVATION_TOKEN (Wayland) or DESKTOP_STARTUP_ID (X11);
    // empty when it had none.
    QString token;
};

// The request line: "show\n", or "show <token>\n". Tokens are printable
// ASCII without spaces, at most `longestToken` bytes; any other token is left
// out (the window still shows, without the desktop's leave to come forward).
QByteArray encodeActivationRequest(const QString& token);
// Nothing for a line that is not a request.
std::optional<ActivationRequest> decodeActivationRequest(const QByteArray& line);
inline constexpr qsizetype longestToken = 256;

class SingleInstance final : public QObject {
public:
    enum class Role {
        // We are the running instance.
        primary,
        // Another instance runs and was asked to show its window.
        secondary,
        // Another instance holds the lock but does not answer.
        unanswered,
        // There is no private folder for the lock and the socket: see problem().
        noFolder,
    };

    // `folder`: where the lock and the socket live.
    explicit SingleInstance(RuntimeFolder folder);
    explicit SingleInstance(const QString& directory) : SingleInstance(RuntimeFolder{directory, {}}) {}
    ~SingleInstance() override;

    // From the environment: $XDG_RUNTIME_DIR, else a rovelin folder in the
    // user's cache folder.
    static RuntimeFolder defaultFolder();

    // The token a later launch hands over; set before claim().
    void setActivationToken(const QString& token) { token_ = token; }

    // Becomes the running instance, or tells the running one to show itself.
    // `waitMilliseconds` bounds how long a later launch waits for a running
    // instance that is still starting up.
    Role claim(int waitMilliseconds = 3000);

    // Called on the main loop each time a later launch asks for the window.
    void setReopenHandler(std::function<void(const ActivationRequest&)> handler) { reopen_ = std::move(handler); }

    QString socketPath() const { return directory_ + QStringLiteral("/rovelin.socket"); }
    QString lockPath() const { return directory_ + QStringLiteral("/rovelin.lock"); }
    bool isListening() const { return server_ && server_->isListening(); }
    // Why later launches cannot reach us or we cannot run, in one line; empty
    // when all is well. Set by claim().
    const QString& problem() const { return problem_; }

private:
    void acceptConnections();

    QString directory_;
    QString problem_;
    QString token_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const ActivationRequest&)> reopen_;
};

} // namespace rovelin
