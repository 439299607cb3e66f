// rovelin-screenshots OUTPUT-DIR: pictures of the real settings window for
// the documentation, light and dark: the three pages, the application picker
// and the permission alert. The window is driven by the real application
// delegate over the simulated platform (no devices, no input access, so
// enabling smoothing shows the alert), with a few made-up applications
// installed in a scratch data dir. Run it on an X server
// (scripts/screenshots.sh starts Xvfb): each picture is the server's pixels
// of one window.

#include "AppDelegate.h"
#include "ApplicationPicker.h"
#include "HelpWindow.h"
#include "SettingsWindowController.h"
#include "SetupAdvice.h"

#include <InputRoute.h>

#include <DesignAlert.h>
#include <DesignAppearance.h>

#include <rovelin/sim/SimulatedPlatform.h>

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

using namespace rovelin;

// The condition is tested before the deadline, so one that already holds returns true without
// handling an event; one that never holds gives false after about ten seconds.
bool runUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The server's pixels of a top-level window, once it is on screen and drawn.
bool save(QWidget* window, const QString& file) {
    // The native handle does not exist until the window is created, hence the null test ahead of
    // isExposed().
    if (!runUntil([window] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "rovelin-screenshots: %s never showed\n", qPrintable(file));
        return false;
    }
    // Two rounds of events: the layout settles, then it paints.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::processEvents();
        window->repaint();
    }
    QCoreApplication::sendPostedEvents();
    // Reads the window back through its screen, where QWidget::grab() would render the widgets
    // afresh instead.
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    // PNG is lossless, so quality 0 costs no detail: Qt takes it as the strongest compression.
    if (picture.isNull() || !picture.save(file, "PNG", 0)) {
        std::fprintf(stderr, "rovelin-screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    // Standard output gets the path of a written picture only; failures go to standard error.
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The id names both the .desktop file and the icon file, and takeAll() refers to applications by
// it.
struct MadeUpApplication {
    const char* id;
    const char* name;
    QColor colour;
    const char* letter;
};

// The ids of Remote Desktop, Racing Game and Web Browser are repeated as literals in takeAll(), so
// a change here has to be made there too.
const MadeUpApplication madeUp[] = {
    {"org.example.RemoteDesktop", "Remote Desktop", QColor(0x3d, 0x7e, 0xc9), "R"},
    {"org.example.Racing", "Racing Game", QColor(0xe0, 0x5a, 0x47), "G"},
    {"org.example.Browser", "Web Browser", QColor(0x2f, 0x9e, 0x8f), "W"},
    {"org.example.Editor", "Text Editor", QColor(0x8a, 0x6c, 0xd1), "T"},
    {"org.example.Terminal", "Terminal", QColor(0x3b, 0x3f, 0x45), ">"},
    {"org.example.Music", "Music Player", QColor(0xe8, 0x9b, 0x2e), "M"},
    {"org.example.Photos", "Photo Viewer", QColor(0x4a, 0xa8, 0x4f), "P"},
};

// Entries with icons of their own, as an installed system has them.
bool install(const QString& dataDir) {
    QDir dir(dataDir);
    // Both folders must exist first: neither QImage::save() nor QFile::open() creates missing
    // ones.
    if (!dir.mkpath(QStringLiteral("applications")) || !dir.mkpath(QStringLiteral("icons"))) return false;
    for (const MadeUpApplication& app : madeUp) {
        QImage icon(96, 96, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(app.colour);
        painter.drawRoundedRect(QRectF(4, 4, 88, 88), 22, 22);
        QFont font = painter.font();
        // Sized in pixels, not points, so the letter keeps its proportion to the 96-pixel icon at
        // any screen resolution.
        font.setPixelSize(52);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, 96, 96), Qt::AlignCenter, QString::fromLatin1(app.letter));
        painter.end();
        const QString iconFile = dir.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(app.id)));
        if (!icon.save(iconFile)) return false;
        // The destructor closes the file at the end of each pass, so the entries are written out
        // before a catalog looks for them.
        QFile entry(dir.filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(app.id))));
        if (!entry.open(QIODevice::WriteOnly)) return false;
        // Icon holds the path of the PNG just saved rather than a theme name. Both placeholders
        // are filled by one arg() call, so a percent sign in the first value could not be taken
        // for the second placeholder.
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n")
                        .arg(QLatin1String(app.name), iconFile)
                        .toUtf8());
    }
    return true;
}

bool takeAll(const QDir& out, const QString& dataDir, const QString& look) {
    // A fresh settings folder per call keeps the exclusions saved for the light pictures out of
    // the dark ones. It and the simulation are declared before the delegate, so they outlive it.
    QTemporaryDir settings;
    sim::SimulatedPlatform sim;
    // Without input access, the toggle() further down leads to the permission alert;
    // takeWholeNotches() leaves this flag at its default.
    sim.events.trusted = false;
    SettingsWindowController* controller = nullptr;
    AppDelegate::Options options;
    options.settingsPath = settings.filePath(QStringLiteral("settings.json"));
    options.makeWindow = [&controller, &dataDir, look](SettingsCoordinator& coordinator) {
        auto made = std::make_unique<SettingsWindowController>(
            coordinator, QStringList{QStringLiteral("rovelin"), QStringLiteral("--preview-") + look});
        // Only the scratch data dir is searched, in a fixed locale, so the names in the pictures
        // do not depend on the machine's own applications or language.
        made->setDesktopEntrySearch({QFile::encodeName(dataDir).toStdString()}, "en_US.UTF-8");
        // The plain pointer is taken before ownership leaves with the return. It stays null until
        // this callback has run, and is used right after launch().
        controller = made.get();
        return made;
    };
    // What a new user meets first: no input service, no access of their own.
    options.setupAdvice = [] { return setupAdvice(InputRouteFacts{}); };
    options.permissionsPage = QUrl::fromLocalFile(QStringLiteral(ROVELIN_SETUP_GUIDE));
    options.terminate = [] {};
    // The browser smooths scrolling itself: listed as such.
    options.selfSmoothing = {"org.example.Browser"};
    AppDelegate delegate(sim.platform(), std::move(options));
    delegate.launch();
    QWidget* window = controller->window();

    bool ok = save(window, out.filePath(QStringLiteral("scrolling-%1.png").arg(look)));

    // The last id has no entry in the scratch data dir. Its 76 characters, 64 of them after the
    // last dot, show how a word longer than the line is handled.
    delegate.engine().excluded = {"org.example.RemoteDesktop", "org.example.Racing", "org.example.Browser",
                                  "com.example.AnUninstalledApplicationWhoseIdentifierHasNoPlaceToBreakAtAllXyz"};
    delegate.saveSettings();
    controller->select(SettingsWindowController::exclusionsPage);
    ok = save(window, out.filePath(QStringLiteral("exclusions-%1.png").arg(look))) && ok;

    controller->addExclusion();
    ApplicationPicker* picker = controller->picker();
    // The catalog is read in the background, so the picker may open empty. If nothing appears in
    // time the picture is still taken, but the run counts as failed.
    ok = picker != nullptr && runUntil([picker] { return !picker->visibleIds().isEmpty(); }) && ok;
    if (picker != nullptr) {
        ok = save(picker, out.filePath(QStringLiteral("picker-%1.png").arg(look))) && ok;
        picker->reject();
    }

    // Index 2 is the Playground, the last of the three pages.
    controller->select(2);
    ok = save(window, out.filePath(QStringLiteral("playground-%1.png").arg(look))) && ok;

    controller->select(0);
    delegate.toggle();
    // Fetched right after toggle() and tested for null: no alert means a failed run, not a crash.
    DesignAlert* alert = delegate.currentAlert();
    ok = alert != nullptr && ok;
    if (alert != nullptr) {
        ok = save(alert, out.filePath(QStringLiteral("alert-%1.png").arg(look))) && ok;
        alert->reject();
    }
    delegate.openPermissions();
    if (HelpWindow* help = delegate.helpWindow()) {
        // The preview argument went to the settings window's controller, so the help window has
        // its look set here, before save() repaints it.
        setForcedAppearance(help, look == QStringLiteral("dark") ? DesignAppearance::dark : DesignAppearance::light);
        ok = save(help, out.filePath(QStringLiteral("help-%1.png").arg(look))) && ok;
        help->hide();
    } else {
        ok = false;
    }
    delegate.shutDown();
    return ok;
}

// A desktop that passes only whole notches, input access ready: the card
// says why the wheel is left alone, and enabling asks first.
bool takeWholeNotches(const QDir& out, const QString& look) {
    QTemporaryDir settings;
    sim::SimulatedPlatform sim;
    SettingsWindowController* controller = nullptr;
    AppDelegate::Options options;
    options.settingsPath = settings.filePath(QStringLiteral("settings.json"));
    options.makeWindow = [&controller, look](SettingsCoordinator& coordinator) {
        auto made = std::make_unique<SettingsWindowController>(
            coordinator, QStringList{QStringLiteral("rovelin"), QStringLiteral("--preview-") + look});
        controller = made.get();
        return made;
    };
    options.permissionsPage = QUrl::fromLocalFile(QStringLiteral(ROVELIN_SETUP_GUIDE));
    options.terminate = [] {};
    // A fixed verdict, so the card's text does not depend on the desktop the tool runs under.
    options.wheelPath = [] {
        return WheelPathVerdict{WheelPath::wholeNotches, "sway 1.7 passes only whole notches to applications"};
    };
    AppDelegate delegate(sim.platform(), std::move(options));
    delegate.launch();
    bool ok = save(controller->window(), out.filePath(QStringLiteral("scrolling-whole-notches-%1.png").arg(look)));
    delegate.toggle();
    DesignAlert* alert = delegate.currentAlert();
    ok = alert != nullptr && ok;
    if (alert != nullptr) {
        ok = save(alert, out.filePath(QStringLiteral("alert-whole-notches-%1.png").arg(look))) && ok;
        // Dismissed once its picture is taken, before the delegate shuts down.
        alert->reject();
    }
    delegate.shutDown();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rovelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rovelin"));
    // QApplication removes the options it handles itself, such as -platform, so the count of two
    // covers the program name and the output folder.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: rovelin-screenshots OUTPUT-DIR\n");
        return 2;
    }
    const QDir out(arguments[1]);
    if (!out.exists() && !QDir().mkpath(out.path())) return 1;
    // Shared by both looks and kept until main() returns, when the folder and its entries are
    // deleted.
    QTemporaryDir data;
    if (!data.isValid() || !install(data.path())) {
        std::fprintf(stderr, "rovelin-screenshots: cannot set up the applications\n");
        return 1;
    }
    // The pointer out of the way: no button shows its hover look.
    QCursor::setPos(QGuiApplication::primaryScreen(), QPoint(1279, 1023));
    bool ok = true;
    // The calls stand left of &&, so a failure does not stop the remaining pictures but still
    // makes the exit code 1. A full run writes sixteen: six from takeAll() and two from
    // takeWholeNotches() for each look.
    for (const QString& look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        ok = takeAll(out, data.path(), look) && ok;
        ok = takeWholeNotches(out, look) && ok;
    }
    return ok ? 0 : 1;
}
