/*
 * Puts Rovelin's script into KWin and listens to what it sends back. The receiver is registered
 * before the script is loaded and run, so there is someone to call from its first report. Loading
 * and running are separate calls, and the source exists only once both have worked. Its lifetime
 * is then the script's: the destructor unloads it.
 */
#include "KWinScriptSource.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>

namespace rovelin {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// KWin answers at once; a KWin that hangs must not hang our start (ms).
constexpr int callTimeout = 2000;

QDBusMessage scripting(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
    call.setArguments(arguments);
    return call;
}

} // namespace

std::unique_ptr<KWinScriptSource> KWinScriptSource::open(QDBusConnection bus, const QString& scriptPath) {
    auto receiver = std::make_unique<DesktopBusReceiver>(bus);
    if (!receiver->registerOn()) return nullptr;
    // The reply is not looked at: usually there is no leftover to unload, and whether the name is
    // free shows in the load that follows.
    bus.call(scripting(QStringLiteral("unloadScript"), {QLatin1String(kwinScriptName)}), QDBus::Block, callTimeout);
    const QDBusReply<int> loaded = bus.call(
        scripting(QStringLiteral("loadScript"), {scriptPath, QLatin1String(kwinScriptName)}), QDBus::Block, callTimeout);
    // A valid reply may still carry a negative number, which counts as a refusal and gives no
    // script path to run.
    if (!loaded.isValid() || loaded.value() < 0) return nullptr;
    // Plasma 6 puts the script at /Scripting/Script<id>, Plasma 5 at /<id>.
    const QString id = QString::number(loaded.value());
    bool running = false;
    // Id 3 is tried as /Scripting/Script3, then as /3. An error from the first path is normal on
    // Plasma 5; only failure on both means the script does not run.
    for (const QString& path : {QStringLiteral("/Scripting/Script") + id, QStringLiteral("/") + id}) {
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(kwinService, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")),
            QDBus::Block, callTimeout);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            running = true;
            break;
        }
    }
    if (!running) {
        // No source object exists yet whose destructor would unload the script, so it is done
        // here.
        bus.call(scripting(QStringLiteral("unloadScript"), {QLatin1String(kwinScriptName)}), QDBus::Block, callTimeout);
        return nullptr;
    }
    return std::unique_ptr<KWinScriptSource>(new KWinScriptSource(std::move(receiver)));
}

KWinScriptSource::KWinScriptSource(std::unique_ptr<DesktopBusReceiver> receiver) : receiver_(std::move(receiver)) {
    // The receiver is a member, so this callback does not outlive the object it captures.
    receiver_->onFrontChanged = [this] { announceChange(); };
}

// The members still exist while this body runs, so the call can use the receiver's own bus. It
// blocks until KWin answers or the timeout passes.
KWinScriptSource::~KWinScriptSource() {
    // The script goes with us: nothing keeps calling a receiver that is gone.
    receiver_->bus().call(scripting(QStringLiteral("unloadScript"), {QLatin1String(kwinScriptName)}), QDBus::Block,
                          callTimeout);
}

// Returns at once when a report is already in. Running out of time is not signalled; frontAppId()
// is then simply asked without a report.
void KWinScriptSource::waitForFirstReport(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!receiver_->hasReport() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(deadline.remainingTime()));
    }
}

} // namespace rovelin
