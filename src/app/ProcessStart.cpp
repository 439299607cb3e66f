#include "ProcessStart.h"

#include "CommandLine.h"

#include <DesktopSession.h>
#include <X11Connection.h>
#include <X11ModifierSource.h>

namespace rovelin {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString missingDisplay(const QStringList& arguments) {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt aborts on an X server it cannot reach (a stale DISPLAY over ssh or
    // sudo); ask it first so that we can say so.
    const bool reachable = !onlyX11Display(display, wayland, platform, arguments) ||
                           X11Connection::open(display.toStdString()) != nullptr;
    return missingDisplayReason(display, wayland, platform, arguments, reachable);
}

std::unique_ptr<X11ModifierSource> openModifierSource() {
    if (sessionKindFromEnvironment() != SessionKind::x11) return nullptr;
    return X11ModifierSource::open(x11DisplayFromEnvironment());
}

} // namespace rovelin
