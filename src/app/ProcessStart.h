#pragma once

// What the program's two ways of starting share: printing, the arguments,
// whether a display is there, Qt's start-up failure turned into one line,
// and the X server's modifier keys.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>

namespace rovelin {

class X11ModifierSource;

void print(std::FILE* stream, const QString& text);
QStringList argumentList(int argc, char** argv);
// Why no display can be opened, or empty when one may be.
QString missingDisplay(const QStringList& arguments);

// Qt ends the process (qFatal) when no platform plugin can start: a Wayland
// session without Qt's Wayland plugin, say. Until the application object
// stands, its messages are held; a fatal one becomes our one line instead.
struct PlatformStart {
    static inline QtMessageHandler previous = nullptr;
    static inline QList<std::tuple<QtMsgType, QString, QString>> held;
    static inline std::function<void(const QString&)> failed;

    explicit PlatformStart(std::function<void(const QString&)> onFailure) {
        failed = std::move(onFailure);
        previous = qInstallMessageHandler(&PlatformStart::handle);
    }
    // The application stands: the held messages were not about a failure.
    ~PlatformStart() {
        qInstallMessageHandler(previous);
        for (const auto& [type, category, message] : held) {
            const QByteArray name = category.toUtf8();
            const QMessageLogContext context(nullptr, 0, nullptr, name.constData());
            if (previous) previous(type, context, message);
            else print(stderr, qFormatLogMessage(type, context, message) + QLatin1Char('\n'));
        }
        held.clear();
    }
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtFatalMsg) {
            std::fflush(stdout);
            failed(platformProblem());
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        }
        held.append({type, QString::fromUtf8(context.category ? context.category : ""), message});
    }

    static QString platformProblem() {
        const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
        const QString display = qEnvironmentVariable("DISPLAY");
        const QString where = !wayland.isEmpty() ? QStringLiteral("WAYLAND_DISPLAY=") + wayland
                                                 : QStringLiteral("DISPLAY=") + display;
        // Qt's own first word on it: a missing plugin, or a display that is not there.
        QString why;
        for (const auto& [type, category, message] : held) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                why = message.section(QLatin1Char('\n'), 0, 0).trimmed();
                break;
            }
        }
        return QStringLiteral("no display could be opened on %1 (%2); Rovelin needs Qt's Wayland plugin "
                              "(qt6-wayland) on Wayland and a running compositor or X server")
            .arg(where, why.isEmpty() ? QStringLiteral("no Qt platform plugin could start") : why);
    }
};

// The modifier keys from the X server where the session is X11; elsewhere the
// input backend reads them from the keyboards it is allowed to read.
std::unique_ptr<X11ModifierSource> openModifierSource();

} // namespace rovelin
