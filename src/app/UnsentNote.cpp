/*
 * Passes a counter from the running app to a separate process through a small text file. The
 * writer replaces or removes the file; the reader trusts its number only while the process named
 * in the lock file of the same folder still exists.
 */
#include "UnsentNote.h"

#include <QFile>
#include <QLockFile>
#include <QSaveFile>

#include <signal.h>

#include <cerrno>

namespace rovelin {

QString unsentNotePath(const QString& folder) { return folder + QStringLiteral("/unsent-messages"); }

bool writeUnsentNote(const QString& folder, std::uint64_t count) {
    const QString path = unsentNotePath(folder);
    // A note that is already missing counts as success.
    if (count == 0) return !QFile::exists(path) || QFile::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::number(static_cast<qulonglong>(count)) + '\n');
    // Fails if the write before it failed, and then the earlier note stays in place.
    return file.commit();
}

std::optional<std::uint64_t> readUnsentNote(const QString& folder) {
    QFile file(unsentNotePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool number = false;
    // A 64-bit count has at most 20 digits, so 32 bytes hold it with its newline.
    const qulonglong count = file.read(32).trimmed().toULongLong(&number);
    if (!number || count == 0) return std::nullopt;
    // A note an app left when it was killed says nothing of a running one.
    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile lock(folder + QStringLiteral("/rovelin.lock"));
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0) return std::nullopt;
    // Signal 0 sends nothing and only tests that the process exists; EPERM means it does, under
    // another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

QString unsentLine(std::uint64_t count) {
    if (count == 0) return {};
    return QStringLiteral("messages to the input service: %1 could not be sent since Rovelin started (its socket was "
                          "full); a notch whose answer was lost passed unsmoothed at the service's deadline")
        .arg(static_cast<qulonglong>(count));
}

} // namespace rovelin
