#include "AppDelegate.h"

namespace rovelin {

namespace {
// The verdict's sentence as the window shows it: capitalised, with a full stop.
QString sentence(const std::string& reason) {
    QString text = QString::fromStdString(reason);
    if (text.isEmpty()) return text;
    // "sway 1.7" keeps its own spelling; "this desktop" and "the X server" start a sentence.
    if (text.startsWith(QLatin1String("this ")) || text.startsWith(QLatin1String("the "))) text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}
} // namespace

QString AppDelegate::wholeNotchesMessage(const WheelPathVerdict& verdict) { return sentence(verdict.reason); }

const QString AppDelegate::wholeNotchesInformative = QStringLiteral(
    "A glide would reach your applications as one late jump a notch, so Rovelin leaves the wheel alone here. "
    "You can smooth it all the same.");
const QString AppDelegate::smoothAnywayButton = QStringLiteral("Smooth Anyway");
const QString AppDelegate::leaveAloneButton = QStringLiteral("Leave It Alone");

bool AppDelegate::smoothsItself(std::string_view id) const {
    // The user's own exclusion is theirs, whatever the application does.
    return options_.selfSmoothing.contains(id) && !exclusionChoices_.excluded.contains(id);
}

WheelPathNotice AppDelegate::wheelPathNotice() {
    if (!wheelPath_.wholeNotches()) return {};
    return WheelPathNotice{sentence(wheelPath_.reason), smoothWholeNotches_};
}

void AppDelegate::setSmoothWholeNotches(bool smooth) {
    smoothWholeNotches_ = smooth;
    defaults_.setBool(keys::smoothWholeNotches, smooth);
    // Left alone from now on: the wheel goes back to the desktop at once.
    if (engine_.enabled && wheelLeftAlone()) pause();
    refresh();
}

} // namespace rovelin
