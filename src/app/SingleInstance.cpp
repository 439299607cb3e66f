/*
 * Decides at launch whether this process becomes the running instance, hands over to another, or
 * gives up. The folder is chosen first, because the lock and the socket both live in it. claim()
 * then tries the lock: the process that gets it listens, and one that does not sends a single
 * request line over the socket. Encoder and decoder share one token check, so both ends agree on
 * what a request is. Decoded requests go to the reopen handler from the event loop, and problem_
 * keeps the reason for what did not work.
 */
#include "SingleInstance.h"

#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <string>

namespace rovelin {

namespace {

constexpr const char* requestWord = "show";
// "show", a space, the token and the newline.
constexpr qsizetype longestRequestLine = 4 + 1 + longestToken + 1;

// Leaves out the space, control characters and DEL. Bytes from 0x80 up fail too: the first test
// where char is signed, the second where it is not.
bool isTokenCharacter(char c) { return c > 0x20 && c < 0x7f; }

bool isUsableToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > longestToken) return false;
    return std::all_of(token.begin(), token.end(), isTokenCharacter);
}

} // namespace

QString privateFolderProblem(const QString& path, uid_t owner) {
    return QString::fromLocal8Bit(rovelin::privateFolderProblem(QFile::encodeName(path).toStdString(), owner, false));
}

RuntimeFolder choosePrivateRuntimeFolder(const QString& xdgRuntimeDir, const QString& fallback, uid_t owner) {
    // The runtime dir of the login session is 0700 and ours; a relative or
    // shared one is not used.
    if (!xdgRuntimeDir.isEmpty() && QDir::isAbsolutePath(xdgRuntimeDir) &&
        privateFolderProblem(xdgRuntimeDir, owner).isEmpty()) {
        return {xdgRuntimeDir, {}};
    }
    // A relative path would depend on the working directory, so two launches could lock different
    // folders and both become primary.
    if (fallback.isEmpty() || !QDir::isAbsolutePath(fallback)) {
        return {{}, QStringLiteral("no private folder for the instance lock (XDG_RUNTIME_DIR and HOME are unusable)")};
    }
    // Made step by step below checked folders, then checked itself.
    const std::string problem = rovelin::privateFolderProblem(QFile::encodeName(fallback).toStdString(), owner, true);
    if (!problem.empty()) return {{}, QString::fromLocal8Bit(problem)};
    return {fallback, {}};
}

QByteArray encodeActivationRequest(const QString& token) {
    QByteArray line(requestWord);
    const QByteArray bytes = token.toUtf8();
    // An unusable token is dropped rather than cut: "a b" gives plain "show\n", which still
    // decodes as a request.
    if (isUsableToken(bytes)) line += ' ' + bytes;
    return line + '\n';
}

std::optional<ActivationRequest> decodeActivationRequest(const QByteArray& line) {
    // The limit is 4 + 1 + 256 + 1 = 262 bytes, newline included. A line without its newline was
    // cut off and is refused.
    if (!line.endsWith('\n') || line.size() > longestRequestLine) return std::nullopt;
    const QByteArray body = line.chopped(1);
    if (body == requestWord) return ActivationRequest{};
    const QByteArray prefix = QByteArray(requestWord) + ' ';
    if (!body.startsWith(prefix)) return std::nullopt;
    const QByteArray token = body.mid(prefix.size());
    // "show \n" ends up here with an empty token and is refused; a request without a token has no
    // space.
    if (!isUsableToken(token)) return std::nullopt;
    return ActivationRequest{QString::fromLatin1(token)};
}

// With an empty folder the lock path would be "/rovelin.lock"; claim() returns before trying it.
SingleInstance::SingleInstance(RuntimeFolder folder)
    : directory_(folder.path), problem_(folder.problem), lock_(folder.path + QStringLiteral("/rovelin.lock")) {
    // Only a lock whose process has gone is stale, however old it is.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    // The socket goes before lock_ is released with the members, so a launch that gets the lock
    // next cannot have its new socket removed by this one.
    if (server_) server_->close();
}

RuntimeFolder SingleInstance::defaultFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable reads as empty, which is not absolute, so it takes the HOME branch as a
    // relative one does.
    if (!QDir::isAbsolutePath(cache)) {
        const QString home = qEnvironmentVariable("HOME");
        cache = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
    }
    const QString fallback = cache.isEmpty() ? QString() : cache + QStringLiteral("/rovelin-runtime");
    return choosePrivateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), fallback, ::getuid());
}

SingleInstance::Role SingleInstance::claim(int waitMilliseconds) {
    // Without a private folder a squatter could answer for us or keep us
    // out: run not at all rather than beside another instance.
    if (directory_.isEmpty()) {
        if (problem_.isEmpty()) problem_ = QStringLiteral("no folder for the instance lock");
        return Role::noFolder;
    }
    // Counted in encoded bytes, as the kernel does: a non-ASCII character in the path can take
    // several.
    const bool socketFits = QFile::encodeName(socketPath()).size() <= longestSocketPathBytes;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Tried again in each round, so this launch takes over if the holder exits while we wait.
        if (lock_.tryLock(0)) {
            if (!socketFits) {
                problem_ = QStringLiteral("the socket path %1 is longer than %2 bytes: launching Rovelin again "
                                          "cannot bring this one forward")
                               .arg(socketPath())
                               .arg(longestSocketPathBytes);
                // Holding the lock is what makes us primary; without a socket we still run, and
                // problem_ says what is lost.
                return Role::primary;
            }
            // A socket left by an instance that crashed is ours to replace.
            QLocalServer::removeServer(socketPath());
            server_ = std::make_unique<QLocalServer>();
            // Must be set before listen(), which applies it when it makes the socket.
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (server_->listen(socketPath())) {
                connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
            } else {
                problem_ = QStringLiteral("cannot listen on %1 (%2): launching Rovelin again cannot bring this "
                                          "one forward")
                               .arg(socketPath(), server_->errorString());
            }
            return Role::primary;
        }
        // Only a lock held by someone else is worth waiting for; other errors, such as a missing
        // permission, end the claim at once.
        if (lock_.error() != QLockFile::LockFailedError) {
            problem_ = QStringLiteral("cannot take the instance lock %1").arg(lockPath());
            return Role::noFolder;
        }
        if (!socketFits) {
            problem_ = QStringLiteral("another Rovelin is running; its socket path %1 is longer than %2 bytes")
                           .arg(socketPath())
                           .arg(longestSocketPathBytes);
            return Role::unanswered;
        }

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            socket.write(encodeActivationRequest(token_));
            const bool written = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            // Success means the bytes were written; no reply is awaited. A failed write falls
            // through to another round.
            if (written) return Role::secondary;
        }
        // Checked after the attempt, so even a wait of 0 makes one. A round begun just before the
        // limit can overrun it by the 200 and 1000 ms timeouts.
        if (waited.elapsed() >= waitMilliseconds) {
            problem_ = QStringLiteral("another Rovelin is running but does not answer");
            return Role::unanswered;
        }
        // The running one may still be starting; try again shortly (50 ms).
        QThread::msleep(50);
    }
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequests = [this, socket] {
            // Half a line stays buffered until the next readyRead completes it.
            while (socket->canReadLine()) {
                const std::optional<ActivationRequest> request =
                    decodeActivationRequest(socket->readLine(longestRequestLine + 1));
                // One malformed line ends the connection, along with whatever follows it.
                if (!request) {
                    socket->abort();
                    return;
                }
                if (reopen_) reopen_(*request);
            }
            // Anything longer than a request line is not ours.
            if (socket->bytesAvailable() > longestRequestLine) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // Bytes may already be there.
        readRequests();
    }
}

} // namespace rovelin
