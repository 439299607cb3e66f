#pragma once

// "Start at Login": the XDG autostart entry that desktops read at login,
// $XDG_CONFIG_HOME/autostart/rovelin.desktop (~/.config/autostart when unset).

#include <QByteArray>
#include <QString>

namespace rovelin {

// The entry's text for `program` (an absolute path), quoted as desktop
// entries want it, started with --at-login: smoothing on, the window closed.
QByteArray autostartEntry(const QString& program);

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

    const QString& path() const { return path_; }

private:
    QString path_;
    QString program_;
};

} // namespace rovelin
