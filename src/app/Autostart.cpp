/*
 * Writes, reads and removes the desktop entry that starts the program at login. An Autostart
 * object holds the entry's path and the program it should name, while the on or off state lives in
 * the file itself and is read again for each query. setEnabled() fills the file from
 * autostartEntry(); adoptForInstalled() compares what autostartProgram() reads back with its own
 * program before rewriting.
 */
#include "Autostart.h"

#include "CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace rovelin {

namespace {

// The Exec key's quoting: a program with reserved characters goes in double
// quotes with ", `, $ and \ escaped by a backslash; a literal % is %%.
QString execQuoted(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped;
    bool quote = false;
    for (const QChar c : program) {
        // All four characters escaped below are in this set too, so an escape never ends up
        // outside quotes: /opt/my $x becomes "/opt/my \$x".
        if (reserved.contains(c)) quote = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
        // A percent sign alone asks for no quotes: /a%b becomes /a%%b.
        if (c == QLatin1Char('%')) escaped += QLatin1Char('%');
    }
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

} // namespace

QByteArray autostartEntry(const QString& program) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Rovelin\n"
        "Comment=Smooth scrolling for a notched mouse wheel\n"
        "Exec=%1 %2\n"
        "Icon=rovelin\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    // Then the escapes of every string value, applied before the quoting when
    // read: a backslash doubles, and a newline (which would start a key of
    // its own) becomes \n.
    QString exec = execQuoted(program);
    // Backslashes first: the other way round, the backslash of a fresh \n would be doubled as
    // well. A quoted \$ reaches the file as \\$.
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    exec.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // Both values go in with one arg() call, so a %2 inside the program's path is not taken for a
    // placeholder.
    return text.arg(exec, QLatin1String(atLoginOption)).toUtf8();
}

// Undoes the two layers in reverse, string escapes first and then the quoting; the first Exec line
// decides.
QString autostartProgram(const QByteArray& entry) {
    for (const QByteArray& raw : entry.split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (!line.startsWith(QLatin1String("Exec="))) continue;
        QString exec = line.mid(5);
        exec.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (exec.startsWith(QLatin1Char('"'))) {
            QString program;
            for (qsizetype i = 1; i < exec.size(); ++i) {
                // A backslash gives the character after it, whatever that is; the first bare quote
                // ends the program, which leaves the arguments out.
                if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) program += exec[++i];
                else if (exec[i] == QLatin1Char('"')) return program;
                else program += exec[i];
            }
            return program;
        }
        // Without quotes the program ends at the first space.
        return exec.section(QLatin1Char(' '), 0, 0).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return {};
}

QString autostartProgramFor(const QString& executable, bool installed) {
    return installed ? QStringLiteral("rovelin") : executable;
}

QString Autostart::adoptForInstalled() {
    // A bare name marks the installed program, an absolute path a build. isEnabled() is also false
    // for a missing entry, so adopting never creates one.
    if (QDir::isAbsolutePath(program_) || !isEnabled()) return {};
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString started = autostartProgram(file.read(64 * 1024));
    file.close();
    if (started == program_) return {};
    return setEnabled(true);
}

Autostart::Autostart(QString path, QString program) : path_(std::move(path)), program_(std::move(program)) {}

QString Autostart::defaultPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or empty variable is not absolute either, so it falls back to ~/.config as a
    // relative one does.
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/rovelin.desktop");
}

bool Autostart::isEnabled() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // An entry is a few hundred bytes; more is not one of ours to judge.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

QString Autostart::setEnabled(bool enabled) {
    if (!enabled) {
        // exists() follows links and is false for a dangling one, so the link is asked about
        // separately; otherwise it would be left behind.
        if (!QFileInfo::exists(path_) && !QFileInfo(path_).isSymLink()) return {};
        QFile file(path_);
        if (file.remove()) return {};
        return QStringLiteral("cannot remove %1: %2").arg(path_, file.errorString());
    }
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        return QStringLiteral("cannot make the folder %1").arg(QFileInfo(path_).absolutePath());
    }
    // The text goes to a temporary file that replaces the entry on commit(), so a failure leaves
    // the old entry whole. commit() also reports a failed write().
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
    file.write(autostartEntry(program_));
    if (!file.commit()) return QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
    return {};
}

} // namespace rovelin
