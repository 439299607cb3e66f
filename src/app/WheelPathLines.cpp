/*
 * Builds one line on how wheel steps arrive and what is done about them, and a second on
 * applications that smooth scrolling themselves, if there are such.
 */
#include "WheelPathLines.h"

namespace rovelin {

QStringList wheelPathLines(const WheelPathVerdict& verdict, bool smoothWholeNotches,
                           const ApplicationIds& selfSmoothing, const ApplicationIds& smoothedAnyway) {
    QStringList lines;
    QString path = QStringLiteral("wheel steps: ") + QString::fromStdString(verdict.reason);
    if (verdict.wholeNotches()) {
        path += smoothWholeNotches
                    ? QStringLiteral("; smoothed all the same, as chosen (Leave It Alone on the Scrolling page undoes it)")
                    : QStringLiteral("; Rovelin leaves the wheel alone (Smooth Anyway on the Scrolling page smooths "
                                     "it all the same)");
    } else if (verdict.path == WheelPath::unknown) {
        // Paths that are neither whole notches nor unknown get the reason alone.
        path += QStringLiteral("; smoothing as usual");
    }
    lines << path;
    if (!selfSmoothing.empty()) {
        QString browsers = QStringLiteral(
            "applications that smooth scrolling themselves (Firefox, Chromium and the browsers built on it, GNOME "
            "Web): left alone, listed on App exclusions; remove one there to smooth it");
        QStringList chosen;
        for (const std::string& id : smoothedAnyway) {
            // An id chosen for smoothing is named only if it is also self-smoothing: with {a, b}
            // self-smoothing and {b, c} chosen, only b is listed.
            if (selfSmoothing.contains(id)) chosen << QString::fromStdString(id);
        }
        if (!chosen.isEmpty()) browsers += QStringLiteral(" (smoothed as chosen: ") + chosen.join(QStringLiteral(", ")) + u')';
        lines << browsers;
    }
    return lines;
}

} // namespace rovelin
