#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace rovelin {

SingleInstance::SingleInstance(const QString& directory)
    : directory_(directory), lock_(directory + QStringLiteral("/rovelin.lock")) {
    // Only a lock whose process has gone is stale, however old it is.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QString SingleInstance::defaultDirectory() {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) directory = QDir::tempPath();
    return directory;
}

SingleInstance::Role SingleInstance::claim(int waitMilliseconds) {
    QDir().mkpath(directory_);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lock_.tryLock(0)) {
            // A socket left by an instance that crashed is ours to replace.
            QLocalServer::removeServer(socketPath());
            server_ = std::make_unique<QLocalServer>();
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (server_->listen(socketPath())) {
                connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
            }
            return Role::primary;
        }
        // Without a usable runtime directory there is no way to find another
        // instance: run on our own.
        if (lock_.error() != QLockFile::LockFailedError) return Role::primary;

        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            socket.write(showRequest);
            const bool written = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (written) return Role::secondary;
        }
        if (waited.elapsed() >= waitMilliseconds) return Role::unanswered;
        // The running one may still be starting; try again shortly (50 ms).
        QThread::msleep(50);
    }
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readRequests = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(64) == showRequest && reopen_) reopen_();
            }
            // Anything longer than a request line is not ours.
            if (socket->bytesAvailable() > 64) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // Bytes may already be there.
        readRequests();
    }
}

} // namespace rovelin
