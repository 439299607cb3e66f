/*
 * Connects GNOME Shell's extension to the workspace. Opening takes the receiver's bus name first,
 * then asks the Shell about the extension with blocking calls and keeps the verdict. From then on
 * the receiver holds the reports, and its change callback is passed on as this source's own. The
 * verdict is formed once, at opening; a later report still makes the source count as watching.
 */
#include "GnomeShellSource.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace rovelin {

namespace {

const QString shellService = QStringLiteral("org.gnome.Shell");
const QString shellPath = QStringLiteral("/org/gnome/Shell");
const QString extensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");
// The Shell answers at once; one that hangs must not hang our start (ms).
constexpr int callTimeout = 2000;

// An error, a timeout or an answer of another type gives an invalid reply, so callers test
// isValid() before they use the value.
QDBusReply<QDBusVariant> shellProperty(QDBusConnection& bus, const QString& interface, const QString& name) {
    QDBusMessage ask = QDBusMessage::createMethodCall(shellService, shellPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << interface << name;
    return bus.call(ask, QDBus::Block, callTimeout);
}

} // namespace

GnomeExtensionFacts readGnomeExtensionFacts(QDBusConnection& bus, const QStringList& dataDirs) {
    GnomeExtensionFacts facts;
    const QDBusReply<QDBusVariant> version = shellProperty(bus, QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion"));
    if (version.isValid()) facts.shellVersion = version.value().variant().toString().toStdString();
    // The version has to be read first, since it decides the uuid that both the disk search and
    // the Shell query use. An unread version leads to the module variant.
    facts.uuid = gnomeExtensionUuidFor(gnomeShellMajor(facts.shellVersion));
    const QString uuid = QString::fromStdString(facts.uuid);
    for (const QString& dir : dataDirs) {
        if (QFileInfo(dir + QStringLiteral("/gnome-shell/extensions/") + uuid + QStringLiteral("/metadata.json")).isFile()) {
            facts.installedOnDisk = true;
        }
    }

    QDBusMessage ask = QDBusMessage::createMethodCall(shellService, shellPath, extensionsInterface,
                                                      QStringLiteral("GetExtensionInfo"));
    ask << uuid;
    const QDBusReply<QVariantMap> info = bus.call(ask, QDBus::Block, callTimeout);
    facts.shellAnswered = info.isValid();
    if (!facts.shellAnswered) return facts;
    // An empty answer for an extension the Shell has not loaded.
    const QVariant state = info.value().value(QStringLiteral("state"));
    if (state.isValid()) {
        // A double on the bus; what no int can hold is no state we know.
        const double number = state.toDouble();
        // The range test comes before the cast, as converting a double that int cannot hold is
        // undefined. 1.0 becomes 1; 1e12 or a NaN becomes -1, which the judge reports as an
        // unknown state.
        facts.state = number >= 0 && number < 1000 ? static_cast<int>(number) : -1;
    }
    facts.error = info.value().value(QStringLiteral("error")).toString().toStdString();
    const QDBusReply<QDBusVariant> userExtensions =
        shellProperty(bus, extensionsInterface, QStringLiteral("UserExtensionsEnabled"));
    // Without an answer the default of true stays, so the user is not told to turn on a switch
    // whose position is unknown.
    if (userExtensions.isValid()) facts.userExtensionsEnabled = userExtensions.value().variant().toBool();
    return facts;
}

std::unique_ptr<GnomeShellSource> GnomeShellSource::open(QDBusConnection bus) {
    auto receiver = std::make_unique<DesktopBusReceiver>(bus);
    // Failing here spares the Shell queries, each of which may block for the whole timeout.
    if (!receiver->registerOn()) return nullptr;
    auto source = std::unique_ptr<GnomeShellSource>(new GnomeShellSource(std::move(receiver)));
    source->verdict_ = judgeGnomeExtension(
        readGnomeExtensionFacts(bus, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)));
    return source;
}

GnomeShellSource::GnomeShellSource(std::unique_ptr<DesktopBusReceiver> receiver) : receiver_(std::move(receiver)) {
    // Capturing `this` relies on the object staying where it is: it lives behind a unique_ptr,
    // cannot be copied, and owns the receiver that holds the callback.
    receiver_->onFrontChanged = [this] { announceChange(); };
}

GnomeShellSource::~GnomeShellSource() = default;

void GnomeShellSource::waitForFirstReport(int milliseconds) {
    // An extension that is not running is not expected to report, and waiting for it would only
    // use up the time.
    if (verdict_.status != GnomeExtensionStatus::working) return;
    const QDeadlineTimer deadline(milliseconds);
    while (!receiver_->hasReport() && !deadline.hasExpired()) {
        // Other queued events are handled here as well, so the caller's state may change during
        // the wait. Report and deadline are tested again after each pass.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(deadline.remainingTime()));
    }
}

} // namespace rovelin
