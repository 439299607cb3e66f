/*
 * Turns the argument list into a CommandLine, and words the usage text and the messages about
 * unknown options and missing displays. Parsing only records what it finds; printing and exiting
 * are left to the caller. The display checks work on values passed in, the X server's reachability
 * included, and neither read the environment nor connect to anything themselves.
 */
#include "CommandLine.h"

namespace rovelin {

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool actionSet = false;
    // Keeps the first action and ignores later ones: --version --check stays version. The flag is
    // needed because the default, run, cannot be told from an action already chosen.
    auto setAction = [&](CommandLine::Action action) {
        if (actionSet) return;
        line.action = action;
        actionSet = true;
    };
    // The first argument is the program.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The branches are tried from the top and the unknown-option test comes last, so each
        // option of ours needs its branch above it. Bare words and other arguments with one dash
        // match nothing and are passed over; that is also how the xcb of "--platform xcb" gets by.
        if (argument == QLatin1String("--preview-light")) line.previewLight = true;
        else if (argument == QLatin1String("--preview-dark")) line.previewDark = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) setAction(CommandLine::Action::help);
        else if (argument == QLatin1String("--version")) setAction(CommandLine::Action::version);
        else if (argument == QLatin1String("--check")) setAction(CommandLine::Action::check);
        else if (argument == QLatin1String(atLoginOption)) line.atLogin = true;
        // Session recording.
        else if (argument == QLatin1String("--record-apps")) line.recordApplications = true;
        else if (argument.startsWith(QLatin1String("--record="))) line.recordPath = argument.mid(9);
        else if (argument == QLatin1String("--record") && i + 1 < arguments.size()) line.recordPath = arguments[++i];
        else if (argument == QLatin1String("--record")) {}
        // Qt's own, with two dashes as Qt also takes them.
        else if (argument == QLatin1String("--platform") || argument == QLatin1String("--display")) continue;
        else if (argument.startsWith(QLatin1String("--")) && line.unknownOption.isEmpty()) line.unknownOption = argument;
        // argument still refers to the option itself, even when the branch above moved i on to the
        // file. So a --record at the end, "--record=" and an empty file name all end up here when
        // no path is set.
        if ((argument == QLatin1String("--record") || argument == QLatin1String("--record=")) && line.recordPath.isEmpty())
            line.problem = QStringLiteral("--record needs a file");
    }
    return line;
}

QString usageText() {
    return QStringLiteral(
        "Usage: rovelin [OPTION]\n"
        "Smooth scrolling for a notched mouse wheel. Runs in the system tray; launching\n"
        "it again while it runs shows its settings window.\n"
        "\n"
        "  --check          print whether smoothing can start here, and why not\n"
        "  --at-login       start smoothing with the window closed (Start at Login)\n"
        "  --preview-light  show the settings window in its light look\n"
        "  --preview-dark   show the settings window in its dark look\n"
        "  --record FILE    record the session into FILE, for rovelin-replay\n"
        "  --record-apps    keep application ids in the recording\n"
        "  --version        print the version\n"
        "  -h, --help       print this help\n");
}

QString unknownOptionText(const QString& option) {
    return QStringLiteral("rovelin: unknown option %1 (see rovelin --help)\n").arg(option);
}

namespace {
// A platform counts as chosen through either the variable's value or the option, in both
// spellings; the option's own value is not looked at.
bool platformGiven(const QString& qpaPlatform, const QStringList& arguments) {
    if (!qpaPlatform.isEmpty()) return true;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform")) return true;
    }
    return false;
}
} // namespace

// With DISPLAY=:0 and nothing else set this is true; a Wayland display or a chosen platform makes
// it false, and the X server then need not answer.
bool onlyX11Display(const QString& display, const QString& waylandDisplay, const QString& qpaPlatform,
                    const QStringList& arguments) {
    return !display.isEmpty() && waylandDisplay.isEmpty() && !platformGiven(qpaPlatform, arguments);
}

QString missingDisplayReason(const QString& display, const QString& waylandDisplay, const QString& qpaPlatform,
                             const QStringList& arguments, bool x11Reachable) {
    // A platform named by the user settles it before the displays are looked at, so one that needs
    // no display can start without any.
    if (platformGiven(qpaPlatform, arguments)) return {};
    if (display.isEmpty() && waylandDisplay.isEmpty()) {
        return QStringLiteral("rovelin: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                              "start it from a desktop session");
    }
    // With DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0 an unreachable X server is no reason to stop,
    // since onlyX11Display() is false.
    if (onlyX11Display(display, waylandDisplay, qpaPlatform, arguments) && !x11Reachable) {
        return QStringLiteral("rovelin: no display (cannot connect to DISPLAY=%1); start it from a desktop session")
            .arg(display);
    }
    return {};
}

} // namespace rovelin
