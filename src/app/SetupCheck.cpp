/*
 * Produces the text of the setup check and its verdict on whether smoothing can start. inputFacts
 * reduces a device report to plain lines, flags and counts; evaluateSetup reads those facts,
 * together with the display and frontmost app facts, and touches no device itself. While it writes
 * its lines it collects blockers, and the verdict is simply whether that list is empty. Findings
 * that only limit smoothing become lines without a blocker.
 */
#include "SetupCheck.h"

#include "CommandLine.h"

#include <DeviceAccessReport.h>

namespace rovelin {

namespace {
// Whole rates lose their decimals and others keep two: 60.0 gives "60 Hz", 59.94 gives "59.94 Hz".
// Zero or less counts as unknown.
QString rate(double hz) {
    if (hz <= 0) return QStringLiteral("unknown rate");
    const bool whole = hz == static_cast<double>(static_cast<long long>(hz));
    return QStringLiteral("%1 Hz").arg(hz, 0, 'f', whole ? 0 : 2);
}
} // namespace

// Fills only the input side of the facts; the display, frontmost app and help page fields keep
// their defaults. The two replaced lines are matched in full, so a change of their wording in the
// report would let the original text through.
SetupFacts inputFacts(const DeviceAccessReport& setup) {
    SetupFacts facts;
    for (const std::string& line : describeDeviceAccess(setup)) {
        QString text = QString::fromStdString(line);
        // The report's first line already says how input is reached; this
        // one says whether Rovelin may take the mice, in plain words.
        if (text == QLatin1String("input: can be taken over")) text = QStringLiteral("access: Rovelin can reach your mice");
        else if (text == QLatin1String("input: cannot be taken over"))
            text = QStringLiteral("access: Rovelin cannot reach your mice yet");
        facts.inputLines << text;
    }
    facts.uinputNode = QString::fromStdString(setup.uinputNode);
    facts.uinputPresent = setup.uinputPresent;
    facts.uinputWritable = setup.uinputWritable;
    for (const InputDeviceReport& device : setup.devices) {
        // Only wheel pointers are counted, so the readable count can never exceed the total.
        if (device.role != DeviceRole::wheelPointer) continue;
        ++facts.wheelMice;
        facts.readableWheelMice += device.readable ? 1 : 0;
    }
    facts.inputTrusted = setup.trusted();
    return facts;
}

// Rewords only the start of the reason and keeps the rest: "front-loading on, x" becomes "glide
// start: sent in larger first steps, x". A reason with no known start follows the label unchanged.
QString plainGlideStart(const std::string& reason) {
    QString text = QString::fromStdString(reason);
    const struct {
        QLatin1String jargon;
        QLatin1String plain;
    } words[] = {
        {QLatin1String("front-loading on"), QLatin1String("sent in larger first steps")},
        {QLatin1String("front-loading off"), QLatin1String("sent as computed")},
        {QLatin1String("no front-loading"), QLatin1String("sent as computed")},
        {QLatin1String("front-loading"), QLatin1String("larger first steps")},
    };
    // The first match wins, so the bare "front-loading" must stay behind the longer phrases that
    // begin with it; placed first, it would turn "front-loading on" into "larger first steps on".
    for (const auto& word : words) {
        if (text.startsWith(word.jargon)) return QStringLiteral("glide start: ") + word.plain + text.mid(word.jargon.size());
    }
    return QStringLiteral("glide start: ") + text;
}

namespace {
// Qt's platform plugin as a user knows the display.
QString platformName(const QString& plugin) {
    if (plugin == QLatin1String("xcb")) return QStringLiteral("X11");
    // A prefix test, because Qt has several Wayland plugins, such as wayland-egl.
    if (plugin.startsWith(QLatin1String("wayland"))) return QStringLiteral("Wayland");
    return plugin;
}
} // namespace

// Checks run in the order their lines are printed, and blockers keep that order in the final
// sentence. out refers to report.lines, so appending to it fills the result directly.
SetupReport evaluateSetup(const SetupFacts& facts) {
    SetupReport report;
    QStringList& out = report.lines;
    QStringList blockers;

    out << QStringLiteral("Rovelin %1 setup check").arg(QLatin1String(versionString));
    for (const QString& line : facts.inputLines) out << QStringLiteral("  ") + line;

    if (!facts.inputBlocker.isEmpty()) blockers << facts.inputBlocker;
    // A missing node is not writable either, so the else keeps one cause from being listed twice.
    if (!facts.uinputPresent) {
        blockers << QStringLiteral("load the uinput module (sudo modprobe uinput)");
    } else if (!facts.uinputWritable) {
        blockers << QStringLiteral("allow writing to %1").arg(facts.uinputNode);
    }
    // The counts mean something only when the devices are known. No readable mouse at all blocks,
    // while some unreadable ones only add a line: 3 mice with 2 readable prints "1 of 3". With no
    // mice neither branch applies.
    if (!facts.devicesKnown) {
        // The service's own lines say why; nothing about mice can be said.
    } else if (facts.wheelMice > 0 && facts.readableWheelMice == 0) {
        blockers << QStringLiteral("allow reading the mouse devices");
    } else if (facts.readableWheelMice < facts.wheelMice) {
        out << QStringLiteral("  %1 of %2 wheel mice cannot be read: they are not smoothed.")
                   .arg(facts.wheelMice - facts.readableWheelMice)
                   .arg(facts.wheelMice);
    }
    // A general reason, used only when nothing more specific was found. It has to stand before the
    // display check, whose blocker would otherwise hide it.
    if (!facts.inputTrusted && blockers.isEmpty()) blockers << QStringLiteral("Rovelin cannot reach your mice");
    // Not a blocker: the check can still pass with no mouse connected.
    if (facts.devicesKnown && facts.wheelMice == 0) {
        out << QStringLiteral("  No mouse with a wheel is connected: nothing is smoothed until one is.");
    }

    if (!facts.displayAvailable) {
        out << QStringLiteral("  displays: none (%1); Rovelin runs in a desktop session")
                   .arg(facts.displayProblem.isEmpty() ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                                                       : facts.displayProblem);
        blockers << QStringLiteral("run it in a desktop session");
    } else {
        out << QStringLiteral("  displays: %1 %2 on %3")
                   .arg(facts.screens.size())
                   .arg(facts.screens.size() == 1 ? QStringLiteral("screen") : QStringLiteral("screens"))
                   .arg(platformName(facts.displayPlatform));
        for (const ScreenFacts& screen : facts.screens) {
            out << QStringLiteral("    %1  %2×%3 at %4,%5  %6")
                       .arg(screen.name.isEmpty() ? QStringLiteral("(unnamed)") : screen.name)
                       .arg(screen.geometry.width())
                       .arg(screen.geometry.height())
                       .arg(screen.geometry.x())
                       .arg(screen.geometry.y())
                       .arg(rate(screen.refreshRate));
        }
    }

    // None of these three outcomes adds a blocker, so an unknown frontmost app costs the
    // exclusions but does not stop smoothing.
    if (!facts.displayAvailable) {
        out << QStringLiteral("  frontmost app: cannot be known without a display");
    } else if (!facts.frontmostKnowable) {
        out << QStringLiteral("  frontmost app: this session does not tell; app exclusions have no effect");
        if (!facts.frontmostSource.isEmpty()) out << QStringLiteral("    source: ") + facts.frontmostSource;
        if (!facts.frontmostProblem.isEmpty()) out << QStringLiteral("    to fix: ") + facts.frontmostProblem;
    } else {
        // frontmostNow may be empty even when the app can be known; it then prints as "none".
        out << QStringLiteral("  frontmost app: known (now %1); app exclusions work")
                   .arg(facts.frontmostNow ? *facts.frontmostNow : QStringLiteral("none"));
        if (!facts.frontmostSource.isEmpty()) out << QStringLiteral("    source: ") + facts.frontmostSource;
    }

    // Must come after the last check that can add a blocker. Two of them read, for example,
    // "Smoothing cannot start: allow reading the mouse devices; run it in a desktop session."
    report.canStart = blockers.isEmpty();
    if (report.canStart) {
        out << QStringLiteral("Smoothing can start.");
    } else {
        out << QStringLiteral("Smoothing cannot start: ") + blockers.join(QStringLiteral("; ")) + QLatin1Char('.');
        if (!facts.helpPage.isEmpty()) out << QStringLiteral("How to allow it: ") + facts.helpPage;
    }
    return report;
}

} // namespace rovelin
