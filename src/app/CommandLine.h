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

// Our options are matched exactly; every other argument is left to Qt (which
// takes -platform, -display and the like) and otherwise ignored. The first of
// --help, --version, --check wins.
CommandLine parseCommandLine(const QStringList& arguments);

QString usageText();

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
