// The appearance monitor against a stand-in desktop portal on a private
// session bus of its own (skipped where dbus-daemon is not installed).

#include "Appearance.h"
#include "DesignAppearance.h"
#include "SettingsTestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace rovelin::test {

// org.freedesktop.portal.Settings as far as the monitor uses it. Without
// ReadOne it stands for the older portals that only have Read.
class FakePortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Keyed by namespace, slash and key, as in "org.freedesktop.appearance/color-scheme". A key
    // left out is answered with a NotFound error.
    std::map<QString, QVariant> values;
    bool hasReadOne = true;

    // Sends the notice alone and leaves values as they are, so a monitor that shows the new value
    // took it from the signal and not from a second read.
    void change(const QString& ns, const QString& key, const QVariant& value) {
        emit SettingChanged(ns, key, QDBusVariant(value));
    }

public slots:
    QDBusVariant ReadOne(const QString& ns, const QString& key) {
        if (!hasReadOne) {
            // After an error reply QtDBus ignores what the slot returns, so the empty value below
            // never goes out.
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne"));
            return {};
        }
        return lookUp(ns, key);
    }
    // Read wraps its answer in one variant more than ReadOne: the value 2 leaves as a variant
    // holding a variant holding 2, and the caller has to unwrap twice. For a missing key the error
    // has already been sent by lookUp(), and the wrapped value is dropped.
    QDBusVariant Read(const QString& ns, const QString& key) {
        const QDBusVariant value = lookUp(ns, key);
        return QDBusVariant(QVariant::fromValue(value));
    }

signals:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    // Sends the error itself, so it may run only while a D-Bus call to this object is being
    // handled.
    QDBusVariant lookUp(const QString& ns, const QString& key) {
        const auto found = values.find(ns + u'/' + key);
        if (found == values.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        return QDBusVariant(found->second);
    }
};

namespace {

class PortalAppearance : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Skipping in SetUp() leaves out the test body, but TearDown() still runs.
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking, the daemon stays the child that TearDown() can kill; the address is
        // printed to standard output, where readLine() picks it up.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(5000));
        ASSERT_TRUE(bus.waitForReadyRead(5000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());

        // The connection is kept under its name, so it outlives this local handle until TearDown()
        // disconnects it.
        QDBusConnection portalSide = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        ASSERT_TRUE(portalSide.isConnected());
        // The object is registered before the service name, so whoever finds the name finds the
        // object in place.
        ASSERT_TRUE(portalSide.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void TearDown() override {
        // Connection names are shared by the whole process. Left in place, they would give the
        // next test the old connection to a bus that is gone, as connectToBus() returns an
        // existing connection of the same name.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
        // The daemon was never started if the test was skipped.
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished(5000);
        }
    }

    // A connection separate from the portal's, so calls and signals really cross the bus. Repeated
    // calls return the same one, which is how two controllers in a test share it.
    QDBusConnection windowSide() { return QDBusConnection::connectToBus(address, QStringLiteral("window")); }

    // Runs the event loop until the condition holds, for at most 5 seconds.
    static bool waitFor(const std::function<bool()>& condition) {
        // The portal lives in this same thread, so its answers need the event loop to run here; a
        // plain sleep would not deliver them.
        QDeadlineTimer deadline(5000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    QProcess bus;
    QString address;
    FakePortal portal;
};

const QString appearance = QStringLiteral("org.freedesktop.appearance");

TEST_F(PortalAppearance, ReadsTheColourSchemeAndContrastThenFollowsChanges) {
    portal.values[appearance + "/color-scheme"] = 1u;
    portal.values[appearance + "/contrast"] = 1u;
    DesktopAppearanceMonitor monitor(windowSide());
    int changes = 0;
    // Connected before start(), so that the changes from the first reads are counted too.
    QObject::connect(&monitor, &DesktopAppearanceMonitor::changed, [&changes] { ++changes; });
    monitor.start();
    ASSERT_TRUE(waitFor([&] { return monitor.current().colorScheme && monitor.current().contrast; }));
    EXPECT_EQ(monitor.current().colorScheme, 1u);
    EXPECT_EQ(monitor.current().contrast, 1u);
    // One change for each of the two keys read.
    EXPECT_EQ(changes, 2);

    // The scheme turns light.
    portal.change(appearance, QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(waitFor([&] { return monitor.current().colorScheme == 2u; }));
    EXPECT_EQ(changes, 3);

    // Another namespace is ignored; notices arrive in order, so once the
    // contrast change is seen the other one has been handled.
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1u);
    portal.change(appearance, QStringLiteral("contrast"), 0u);
    ASSERT_TRUE(waitFor([&] { return monitor.current().contrast == 0u; }));
    EXPECT_EQ(monitor.current().colorScheme, 2u);
    // Two from the first reads, one for the scheme and one for the contrast; the notice from the
    // other namespace adds none.
    EXPECT_EQ(changes, 4);
}

TEST_F(PortalAppearance, OlderPortalsAreReadThroughRead) {
    portal.hasReadOne = false;
    portal.values[appearance + "/color-scheme"] = 2u;
    DesktopAppearanceMonitor monitor(windowSide());
    monitor.start();
    ASSERT_TRUE(waitFor([&] { return monitor.current().colorScheme.has_value(); }));
    EXPECT_EQ(monitor.current().colorScheme, 2u);
    // The contrast key is missing: it stays unknown.
    EXPECT_FALSE(monitor.current().contrast.has_value());
}

TEST_F(PortalAppearance, TheWindowFollowsTheDesktopUnlessAnOptionForcesItsLook) {
    portal.values[appearance + "/color-scheme"] = 1u;
    portal.values[appearance + "/contrast"] = 0u;
    FakeCoordinator coordinator;
    SettingsWindowController following(coordinator, SettingsWindowOptions{{"rovelin"}, true, windowSide(), {}});
    // The option fixes light or dark only: this window stays light while the portal says dark, but
    // still follows the desktop's contrast further down.
    SettingsWindowController forced(coordinator, SettingsWindowOptions{{"rovelin", "--preview-light"}, true, windowSide(), {}});
    ASSERT_TRUE(waitFor([&] { return effectiveAppearance(following.window()) == DesignAppearance::dark; }));
    following.refresh();
    EXPECT_TRUE(following.aura()->isHidden());
    forced.refresh();
    EXPECT_EQ(effectiveAppearance(forced.window()), DesignAppearance::light);
    EXPECT_FALSE(forced.aura()->isHidden());

    // Light again, then higher contrast: the aura shows, then hides, on both.
    portal.change(appearance, QStringLiteral("color-scheme"), 2u);
    ASSERT_TRUE(waitFor([&] { return effectiveAppearance(following.window()) == DesignAppearance::light; }));
    // Checked without another refresh(), so the notice alone has to bring the aura back.
    EXPECT_FALSE(following.aura()->isHidden());
    portal.change(appearance, QStringLiteral("contrast"), 1u);
    ASSERT_TRUE(waitFor([&] { return following.aura()->isHidden() && forced.aura()->isHidden(); }));
    EXPECT_TRUE(increaseContrast());
}

// Needs no daemon and hence no fixture, so it also runs where the others are skipped. A connection
// made from an unknown name is simply not connected, and start() has to cope with that.
TEST(PortalAppearanceWithoutBus, ReportsNothing) {
    application();
    DesktopAppearanceMonitor monitor(QDBusConnection(QStringLiteral("not connected")));
    monitor.start();
    EXPECT_FALSE(monitor.current().colorScheme.has_value());
    EXPECT_FALSE(monitor.current().contrast.has_value());
}

} // namespace
} // namespace rovelin::test

#include "PortalAppearanceTests.moc"
