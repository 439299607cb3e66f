#pragma once

// "Start at Login": the XDG autostart entry that desktops read at login,
// $XDG_CONFIG_HOME/autostart/rovelin.desktop (~/.config/autostart when unset).

#include <QByteArray>
#include <QString>

namespace rovelin {

// The entry's text for `program` (an absolute path, or the installed
// program's name), quoted as desktop entries want it, started with
// --at-login: smoothing on, the window closed.
QByteArray autostartEntry(const QString& program);

// The program an entry's Exec starts, unquoted; empty when there is none.
QString autostartProgram(const QByteArray& entry);

// What an entry should start: the installed program by its name ("rovelin",
// found on PATH at login, so that it survives upgrades and moves), or a
// build's own absolute path.
QString autostartProgramFor(const QString& executable, bool installed);

class Autostart {
public:
    // `path`: the entry; `program`: what it starts.
    Autostart(QString path, QString program);

    // From XDG_CONFIG_HOME (or HOME) and this executable.
    static QString defaultPath();

    // Whether the entry is there and not switched off (Hidden=true, or
    // X-GNOME-Autostart-enabled=false as GNOME's tools write it).
    bool isEnabled() const;
    // Writes or removes the entry; why it failed in one line, or empty.
    QString setEnabled(bool enabled);
    // An entry a build in the repository wrote, found by the installed
    // program: rewritten to start the installed one. Nothing when this
    // program is a build (it never takes an installed one's entry over), the
    // entry is off, or it starts this program already.
    QString adoptForInstalled();

    const QString& path() const { return path_; }

private:
    QString path_;
    QString program_;
};

} // namespace rovelin
