#pragma once

#include <QString>
#include <QStringList>

namespace rovelin {

inline constexpr const char* versionString = "0.3.11";

// The window's look: following the desktop, or forced for a preview.
enum class Appearance { system, light, dark };

struct CommandLine {
    enum class Action { run, help, version, check };
    Action action = Action::run;
    // Started by "Start at Login": smoothing on, the window closed.
    bool atLogin = false;
    // The first argument that is none of ours nor Qt's ("--chek"); the
    // program then says so in one line and exits 2.
    QString unknownOption;
    bool previewLight = false;
    bool previewDark = false;
    // Session recording: --record FILE, --record-apps; `problem` when the file is missing.
    QString recordPath;
    bool recordApplications = false;
    QString problem;

    // With both previews asked for, the window is dark.
    Appearance appearance() const {
        return previewDark ? Appearance::dark : previewLight ? Appearance::light : Appearance::system;
    }
};

// Our options are matched exactly. Arguments with one dash are Qt's
// (-platform, -display and the like) and left to it; one with two dashes that
// is not ours is unknown. The first of --help, --version, --check wins.
CommandLine parseCommandLine(const QStringList& arguments);

QString usageText();

// The one line for an unknown option.
QString unknownOptionText(const QString& option);

// The option the autostart entry passes.
inline constexpr const char* atLoginOption = "--at-login";

// Why the program cannot show anything, or empty when a display may be there:
// Qt was not told a platform and neither DISPLAY nor WAYLAND_DISPLAY is set,
// or only DISPLAY is and that X server cannot be reached (`x11Reachable`; Qt
// would abort on it).
QString missingDisplayReason(const QString& display, const QString& waylandDisplay, const QString& qpaPlatform,
                             const QStringList& arguments, bool x11Reachable = true);
// Whether the display found in the environment is only an X one, which
// missingDisplayReason() then needs reached.
bool onlyX11Display(const QString& display, const QString& waylandDisplay, const QString& qpaPlatform,
                    const QStringList& arguments);

} // namespace rovelin
