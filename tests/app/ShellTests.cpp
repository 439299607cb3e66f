/*
 * Tests the parts around the app's window: command line parsing, finding the help page, the setup
 * report, the single running instance, the login entry and termination signals. Much of it is
 * tables fed to functions that take their environment as arguments, such as display names, user
 * ids or a file lookup, so no row depends on the machine. The instance, login and signal tests use
 * real folders, sockets and signals instead. Where a result arrives through the event loop, they
 * wait with a time limit until it is there.
 */
#include "Autostart.h"
#include "CommandLine.h"
#include "HelpPage.h"
#include "SetupCheck.h"
#include "DeviceAccessReport.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace rovelin {
namespace {

// ---- Command line

struct ArgumentsCase {
    // Names the row in the trace of a failure.
    const char* name;
    // The program name comes first, as in argv, and is not read as an option: a lone "--check"
    // still gives the run action.
    QStringList arguments;
    CommandLine::Action action;
    Appearance appearance;
};

TEST(CommandLineTest, OptionsAreMatchedExactly) {
    using A = CommandLine::Action;
    // Action and appearance are settled separately, so "--check --preview-dark" gives both. Of two
    // actions the first one counts: "--version --check" is a version request.
    const ArgumentsCase rows[] = {
        {"Nothing", {"rovelin"}, A::run, Appearance::system},
        {"Light", {"rovelin", "--preview-light"}, A::run, Appearance::light},
        {"Dark", {"rovelin", "--preview-dark"}, A::run, Appearance::dark},
        {"BothIsDark", {"rovelin", "--preview-dark", "--preview-light"}, A::run, Appearance::dark},
        {"NotExact", {"rovelin", "--preview-dark=1", "--Preview-light"}, A::run, Appearance::system},
        {"QtOptionsLeftAlone", {"rovelin", "-platform", "offscreen"}, A::run, Appearance::system},
        {"Help", {"rovelin", "--help"}, A::help, Appearance::system},
        {"ShortHelp", {"rovelin", "-h"}, A::help, Appearance::system},
        {"Version", {"rovelin", "--version"}, A::version, Appearance::system},
        {"Check", {"rovelin", "--check", "--preview-dark"}, A::check, Appearance::dark},
        {"FirstActionWins", {"rovelin", "--version", "--check"}, A::version, Appearance::system},
        {"ProgramNameIsNotAnOption", {"--check"}, A::run, Appearance::system},
        {"QtsDoubleDashPlatform", {"rovelin", "--platform", "offscreen"}, A::run, Appearance::system},
    };
    for (const ArgumentsCase& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = parseCommandLine(row.arguments);
        EXPECT_EQ(line.action, row.action);
        EXPECT_EQ(line.appearance(), row.appearance);
        // No row holds "--at-login", so the flag has to stay off in all of them.
        EXPECT_FALSE(line.atLogin);
    }
}

TEST(CommandLineTest, UnknownOptionsAreNamedAndAtLoginIsOurs) {
    struct Row {
        const char* name;
        QStringList arguments;
        // The option that must be reported, or an empty text when there is nothing to complain
        // about.
        const char* unknown;
        bool atLogin;
    };
    // Options with two dashes that are not known get reported, even after a valid action, while
    // those with one dash are left to Qt. With "--bogus --other" the first is the one named.
    const Row rows[] = {
        {"Typo", {"rovelin", "--chek"}, "--chek", false},
        {"NotExact", {"rovelin", "--preview-dark=1"}, "--preview-dark=1", false},
        {"FirstUnknownNamed", {"rovelin", "--bogus", "--other"}, "--bogus", false},
        {"AfterAnAction", {"rovelin", "--check", "--verbose"}, "--verbose", false},
        {"QtsOwnOneDash", {"rovelin", "-platform", "xcb", "-reverse"}, "", false},
        {"AtLogin", {"rovelin", "--at-login"}, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine line = parseCommandLine(row.arguments);
        EXPECT_EQ(line.unknownOption, QString::fromUtf8(row.unknown));
        EXPECT_EQ(line.atLogin, row.atLogin);
    }
    const QString text = unknownOptionText("--chek");
    // Together with endsWith this means that the single newline is the last character, ready to be
    // printed as it is.
    EXPECT_EQ(text.count('\n'), 1) << "one line";
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_TRUE(text.contains("--chek"));
}

TEST(CommandLineTest, NoDisplayIsToldOnlyWhenNothingCouldShowAWindow) {
    const QStringList plain{"rovelin"};
    // The arguments are DISPLAY, WAYLAND_DISPLAY, the platform set in the environment and the
    // command line. With the first three empty and no platform option there is a reason to tell;
    // each line below fills in one of the four and the reason goes away.
    EXPECT_FALSE(missingDisplayReason("", "", "", plain).isEmpty());
    EXPECT_FALSE(missingDisplayReason("", "", "", plain).contains('\n')) << "one line";
    EXPECT_TRUE(missingDisplayReason(":0", "", "", plain).isEmpty());
    EXPECT_TRUE(missingDisplayReason("", "wayland-0", "", plain).isEmpty());
    EXPECT_TRUE(missingDisplayReason("", "", "offscreen", plain).isEmpty());
    EXPECT_TRUE(missingDisplayReason("", "", "", {"rovelin", "-platform", "offscreen"}).isEmpty());
}

TEST(CommandLineTest, AnUnreachableXDisplayIsToldOnlyWhenQtWouldUseIt) {
    const QStringList plain{"rovelin"};
    const struct {
        const char* name;
        const char* display;
        const char* wayland;
        const char* platform;
        QStringList arguments;
        // True when X11 is the one way left to show a window: a DISPLAY is set, and neither
        // Wayland nor a platform choice offers another.
        bool onlyX11;
        bool told; // with the X server unreachable
    } rows[] = {
        {"OnlyX", ":97", "", "", plain, true, true},
        {"WaylandToo", ":97", "wayland-0", "", plain, false, false},
        {"PlatformInEnvironment", ":97", "", "offscreen", plain, false, false},
        {"PlatformOption", ":97", "", "", {"rovelin", "-platform", "offscreen"}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(onlyX11Display(row.display, row.wayland, row.platform, row.arguments), row.onlyX11);
        // The last argument says whether the X server can be reached. False leads to a reason in
        // the OnlyX row alone, since the other rows have another way to start.
        const QString reason = missingDisplayReason(row.display, row.wayland, row.platform, row.arguments, false);
        EXPECT_EQ(!reason.isEmpty(), row.told) << reason.toStdString();
        if (row.told) {
            EXPECT_TRUE(reason.contains("DISPLAY=:97"));
            EXPECT_FALSE(reason.contains('\n')) << "one line";
        }
        // With a reachable server no row has anything to tell, the OnlyX row included.
        EXPECT_TRUE(missingDisplayReason(row.display, row.wayland, row.platform, row.arguments, true).isEmpty());
    }
}

// ---- Help page

TEST(HelpPageTest, FirstExistingCandidateWins) {
    // The program's folder yields two candidates, one beside the program and one in the share
    // folder next to bin. Each data folder yields one, and the relative one is skipped, so three
    // data folders add two entries.
    const QStringList candidates =
        permissionsPageCandidates("/opt/rovelin/bin", {"/home/u/.local/share", "relative/dir", "/usr/share"});
    EXPECT_EQ(candidates, (QStringList{"/opt/rovelin/bin/permissions.html", "/opt/rovelin/share/rovelin/permissions.html",
                                       "/home/u/.local/share/rovelin/permissions.html",
                                       "/usr/share/rovelin/permissions.html"}));
    const auto only = [](QString path) { return [path](const QString& candidate) { return candidate == path; }; };
    EXPECT_EQ(firstExistingPage(candidates, only("/usr/share/rovelin/permissions.html")),
              QUrl("file:///usr/share/rovelin/permissions.html"));
    // No match gives an empty URL, which callers have to check for before opening it.
    EXPECT_TRUE(firstExistingPage(candidates, only("/nowhere")).isEmpty());
}

// ---- Setup check

SetupFacts goodFacts() {
    // Describes a machine on which everything works. Tests copy it and spoil one thing, so a
    // changed verdict can be put down to that change.
    DeviceAccessReport setup;
    setup.uinputNode = "/dev/uinput";
    setup.uinputPresent = true;
    setup.uinputWritable = true;
    // One wheel mouse that can be read and one keyboard that cannot. The tests below still expect
    // trusted input, with the modifiers coming from an external source.
    setup.devices = {{"/dev/input/event5", "Logitech USB Optical Mouse", DeviceRole::wheelPointer, true},
                     {"/dev/input/event3", "AT keyboard", DeviceRole::keyboard, false}};
    setup.modifiers = ModifierSource::external;
    // Fills in the facts about input from the device report. Display, front application and help
    // page are not part of that report and are set by hand afterwards.
    SetupFacts facts = inputFacts(setup);
    facts.displayAvailable = true;
    facts.displayPlatform = "xcb";
    facts.screens = {{"DP-1", QRect(0, 0, 1920, 1080), 60}};
    facts.frontmostKnowable = true;
    facts.frontmostNow = "org.gnome.Terminal";
    facts.helpPage = "/usr/share/rovelin/permissions.html";
    return facts;
}

TEST(SetupCheckTest, TakesTheInputBackendsReport) {
    const SetupFacts facts = goodFacts();
    // Two devices are listed and one is counted, because the count goes by role.
    EXPECT_EQ(facts.wheelMice, 1) << "keyboards are not mice";
    EXPECT_EQ(facts.readableWheelMice, 1);
    EXPECT_TRUE(facts.inputTrusted);
    EXPECT_TRUE(facts.inputLines.join('\n').contains("Logitech USB Optical Mouse"));
}

TEST(SetupCheckTest, SaysItInPlainWords) {
    const QString lines = goodFacts().inputLines.join('\n');
    EXPECT_TRUE(lines.contains("access: Rovelin can reach your mice")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("taken over")) << lines.toStdString();
    struct Row {
        const char* reason;
        const char* line;
    };
    // The prefix is reworded and the reason after the colon is kept as it is. A text without a
    // colon keeps its tail, so "front-loading on (set)" ends in "(set)".
    const Row rows[] = {
        {"front-loading on: libinput 1.22.1 holds the start of a scroll",
         "glide start: sent in larger first steps: libinput 1.22.1 holds the start of a scroll"},
        {"front-loading off: no libinput installed", "glide start: sent as computed: no libinput installed"},
        {"front-loading on (set)", "glide start: sent in larger first steps (set)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(plainGlideStart(row.reason), QString::fromUtf8(row.line));
        // Our own term for the technique must not reach the user in any of the rows.
        EXPECT_FALSE(plainGlideStart(row.reason).contains("front-loading"));
    }
}

TEST(SetupCheckTest, SaysWhySmoothingCannotStart) {
    const struct {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing. Each one works on
        // a fresh copy of the good facts.
        void (*change)(SetupFacts&);
        // Not each gap stops the app: without a mouse or without a known front application it can
        // still start, and the report just says what is lost. No uinput, no readable mouse or no
        // display means that it cannot.
        bool canStart;
        const char* mentions;
    } rows[] = {
        {"AllThere", [](SetupFacts&) {}, true, "Smoothing can start."},
        {"NoUinput",
         [](SetupFacts& f) {
             // inputTrusted was worked out when the baseline was built and does not follow later
             // changes, so a row that removes access has to clear it as well.
             f.uinputPresent = f.uinputWritable = f.inputTrusted = false;
         },
         false, "sudo modprobe uinput"},
        {"UinputNotWritable",
         [](SetupFacts& f) {
             f.uinputWritable = f.inputTrusted = false;
         },
         false, "allow writing to /dev/uinput"},
        {"MouseNotReadable",
         [](SetupFacts& f) {
             f.readableWheelMice = 0;
             f.inputTrusted = false;
         },
         false, "allow reading the mouse devices"},
        {"NoMouseYet",
         [](SetupFacts& f) { f.wheelMice = f.readableWheelMice = 0; }, true,
         "nothing is smoothed until one is"},
        {"NoDisplay",
         [](SetupFacts& f) {
             // Without a display there are no screens and no front application to know, so all
             // three are changed together. displayProblem stays empty, which selects the general
             // wording in the brackets.
             f.displayAvailable = false;
             f.screens.clear();
             f.frontmostKnowable = false;
         },
         false, "displays: none (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {"DisplayUnreachable",
         [](SetupFacts& f) {
             f.displayAvailable = false;
             // A given problem replaces the general wording between the brackets of the displays
             // line.
             f.displayProblem = "cannot connect to DISPLAY=:97";
             f.screens.clear();
             f.frontmostKnowable = false;
         },
         false, "displays: none (cannot connect to DISPLAY=:97)"},
        {"FrontAppUnknown", [](SetupFacts& f) { f.frontmostKnowable = false; }, true, "this session does not tell"},
        {"GnomeWithoutTheExtension",
         [](SetupFacts& f) {
             // The advice in frontmostProblem must come out on an indented line of its own. The
             // verdict stays positive, because app exclusions are not needed for smoothing.
             f.frontmostKnowable = false;
             f.frontmostSource = "GNOME Shell extension";
             f.frontmostProblem = "enable Rovelin's GNOME Shell extension: run `gnome-extensions enable rovelin@rovelin.org`";
         },
         true, "    to fix: enable Rovelin's GNOME Shell extension: run `gnome-extensions enable rovelin@rovelin.org`"},
        {"SourceNamed", [](SetupFacts& f) { f.frontmostSource = "KWin script"; }, true,
         "frontmost app: known (now org.gnome.Terminal); app exclusions work\n    source: KWin script"},
        {"ScreenRate", [](SetupFacts& f) { f.screens[0].refreshRate = 59.94; }, true, "59.94 Hz"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetupFacts facts = goodFacts();
        row.change(facts);
        const SetupReport report = evaluateSetup(facts);
        EXPECT_EQ(report.canStart, row.canStart);
        const QString text = report.lines.join('\n');
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.mentions))) << text.toStdString();
        // Compares two truths, so the pointer to the help page must be there when smoothing cannot
        // start and must be absent when it can.
        EXPECT_EQ(text.contains("How to allow it: /usr/share/rovelin/permissions.html"), !row.canStart);
    }
}

TEST(SetupCheck, MiceTheServiceDidNotTellOfAreUnknownNotAbsent) {
    SetupFacts facts = goodFacts();
    // Marks the zero counts below as "not told" instead of "none found". The NoMouseYet row above
    // has the same counts without this flag and does get a line about a missing mouse.
    facts.devicesKnown = false;
    facts.wheelMice = 0;
    facts.readableWheelMice = 0;
    // With the devices unknown, this advice is the useful part of the report, so it has to come
    // through word for word.
    facts.inputBlocker = QStringLiteral("run Rovelin in the session that is active on this seat");
    const QString text = evaluateSetup(facts).lines.join('\n');
    EXPECT_FALSE(text.contains("No mouse with a wheel")) << text.toStdString();
    EXPECT_FALSE(text.contains("allow reading the mouse devices")) << text.toStdString();
    EXPECT_TRUE(text.contains("run Rovelin in the session that is active on this seat")) << text.toStdString();
}

// ---- Single instance

class Instances : public ::testing::Test {
protected:
    // The instances talk through the event loop, so the application has to exist before one is
    // claimed.
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
    }
    // Holds the lock file and the socket. Two SingleInstance objects on this folder act as two
    // launches, although they live in one process.
    QTemporaryDir dir;
};

TEST_F(Instances, ALaterLaunchAsksTheRunningOneToShowItself) {
    SingleInstance running(dir.path());
    int reopened = 0;
    QStringList tokens;
    // Set before claim(), so that the handler is in place when the first request can arrive.
    running.setReopenHandler([&](const ActivationRequest& request) {
        ++reopened;
        tokens << request.token;
    });
    ASSERT_EQ(running.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(running.isListening());
    EXPECT_TRUE(running.problem().isEmpty());

    // An empty token, as from a start without one, and two with the punctuation that tokens may
    // carry, such as dashes, slashes and dots.
    const QString launches[] = {"", "kwin-42-launcher_TIME1234", "gnome-shell/org.example/5-0-x_TIME77"};
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        SingleInstance later(dir.path());
        later.setActivationToken(launches[launch - 1]);
        EXPECT_EQ(later.claim(), SingleInstance::Role::secondary);
        // The running instance lives in this same process and needs the event loop to take the
        // request, which qWaitFor runs. Comparing with the launch number also catches a request
        // that was handled twice.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == launch; }, 5000));
    }
    EXPECT_EQ(tokens, QStringList(std::begin(launches), std::end(launches))) << "each token reaches the running one";
}

TEST(ActivationRequestTest, EncodesAndDecodesTheRequestLine) {
    struct Row {
        const char* name;
        // What a launch was given. Whether it is sent depends on its characters and its length.
        QString token;
        QByteArray line;
    };
    // A token that does not fit is left out whole, not trimmed, and the plain request still goes
    // out. The newline row shows why: sent as it is, "a" would end the line and "show evil" would
    // look like a second request.
    const Row rows[] = {
        {"no token", "", "show\n"},
        {"a token", "abc_TIME5", "show abc_TIME5\n"},
        {"a space is left out", "a b", "show\n"},
        {"a newline is left out", "a\nshow evil", "show\n"},
        {"non-ASCII is left out", QString::fromUtf8("t\u00f6ken"), "show\n"},
        {"too long is left out", QString(longestToken + 1, QLatin1Char('x')), "show\n"},
        {"longest kept", QString(longestToken, QLatin1Char('x')), "show " + QByteArray(longestToken, 'x') + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeActivationRequest(row.token), row.line);
        const std::optional<ActivationRequest> decoded = decodeActivationRequest(row.line);
        ASSERT_TRUE(decoded);
        // A row whose token was left out must decode to an empty token; the others give back what
        // went in.
        EXPECT_EQ(decoded->token, row.line == "show\n" ? QString() : row.token);
    }
    // The decoder is stricter than the encoder: a token one character too long is left out when
    // sending, but on arrival it makes the whole line invalid. A missing newline, another verb, a
    // space without a token and a second space are refused as well.
    for (const QByteArray& bad : {QByteArray("show"), QByteArray("hide\n"), QByteArray("show \n"),
                                 QByteArray("show a b\n"), QByteArray("showx\n"),
                                 "show " + QByteArray(longestToken + 1, 'x') + "\n"}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(decodeActivationRequest(bad));
    }
}

TEST(RuntimeFolderTest, OnlyAPrivateFolderOfOurOwnIsUsed) {
    test::application();
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const uid_t me = ::getuid();
    // Sets the mode in a second step because the mode of a new folder depends on the umask of the
    // process.
    const auto make = [&](const char* name, QFile::Permissions mode) {
        const QString path = base.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(QFile::setPermissions(path, mode));
        return path;
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString privateDir = make("private", owner);
    const QString open = make("open", owner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString group = make("group", owner | QFile::ReadGroup | QFile::ExeGroup);
    QFile file(base.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Points at the folder that passes, so being a link is the sole reason for refusing it.
    ASSERT_TRUE(QFile::link(privateDir, base.filePath("link")));

    struct Row {
        const char* name;
        QString path;
        // The user the folder should belong to. Passing me + 1 makes our own folder look like that
        // of somebody else, which needs no second account.
        uid_t uid;
        const char* problem; // nullptr: usable
    };
    const Row rows[] = {
        {"ours, 0700", privateDir, me, nullptr},
        {"open to all", open, me, "open to other users"},
        {"open to the group", group, me, "open to other users"},
        {"another user's", privateDir, me + 1, "belongs to another user"},
        {"a file", base.filePath("file"), me, "is not a folder"},
        {"a symbolic link", base.filePath("link"), me, "is not a folder"},
        {"missing", base.filePath("missing"), me, "No such file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Returns an empty text for a usable folder and the reason otherwise. The rows match a
        // part of that reason, so the wording around it may change.
        const QString problem = privateFolderProblem(row.path, row.uid);
        if (!row.problem) EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else EXPECT_TRUE(problem.contains(row.problem)) << problem.toStdString();
    }

    // The session's runtime dir first; else our own fallback, made 0700.
    EXPECT_EQ(choosePrivateRuntimeFolder(privateDir, base.filePath("fallback"), me).path, privateDir);
    // Does not exist before the loop. The first round has to make it, and the later rounds have to
    // accept the folder they find.
    const QString fallback = base.filePath("fallback");
    for (const QString& runtime : {QString(), open, QStringLiteral("relative/dir"), base.filePath("missing")}) {
        SCOPED_TRACE(runtime.toStdString());
        const RuntimeFolder chosen = choosePrivateRuntimeFolder(runtime, fallback, me);
        EXPECT_EQ(chosen.path, fallback);
        EXPECT_TRUE(chosen.problem.isEmpty());
        // Qt keeps permissions as hexadecimal digits, so 0x0070 covers the group and 0x0007 the
        // others. None of these bits may be set.
        EXPECT_EQ(QFileInfo(fallback).permissions() & 0x0077, 0) << "made private";
    }
    // A squatter's fallback (not ours, or opened up) is refused, not used.
    const RuntimeFolder squatted = choosePrivateRuntimeFolder(open, open, me);
    // With both folders open to others there is nothing left to use: the path stays empty and the
    // problem says why.
    EXPECT_TRUE(squatted.path.isEmpty());
    EXPECT_FALSE(squatted.problem.isEmpty());
    // The fallback is private by now, so it is refused for its owner alone. The next line gives no
    // folder at all, which must not end in some default place.
    EXPECT_TRUE(choosePrivateRuntimeFolder({}, fallback, me + 1).path.isEmpty());
    EXPECT_TRUE(choosePrivateRuntimeFolder({}, {}, me).path.isEmpty());

    SingleInstance refused(choosePrivateRuntimeFolder(open, open, me));
    // A folder choice that failed can be handed on as it is. claim() then reports noFolder, and
    // problem() still carries the reason.
    EXPECT_EQ(refused.claim(100), SingleInstance::Role::noFolder);
    EXPECT_FALSE(refused.problem().isEmpty());
}

TEST_F(Instances, ASocketPathTooLongForTheKernelIsSaid) {
    // sun_path holds 107 bytes and a NUL.
    QString deep = dir.path();
    while (QFile::encodeName(deep + "/rovelin.socket").size() <= longestSocketPathBytes) deep += "/deeper";
    // Each single name is short, so the folder itself can be made; it is the whole path of the
    // socket, counted in encoded bytes, that goes over the limit.
    ASSERT_TRUE(QDir().mkpath(deep));
    SingleInstance first(deep);
    // Being first rests on the lock file, which has no such limit. The app therefore runs as
    // primary, though later launches cannot reach it.
    EXPECT_EQ(first.claim(), SingleInstance::Role::primary);
    EXPECT_FALSE(first.isListening());
    EXPECT_TRUE(first.problem().contains("longer than 107 bytes")) << first.problem().toStdString();

    SingleInstance later(deep);
    QElapsedTimer waited;
    waited.start();
    // The lock shows that another instance is running, but there is no socket to ask it through.
    EXPECT_EQ(later.claim(), SingleInstance::Role::unanswered);
    EXPECT_LT(waited.elapsed(), 1000) << "told at once, not after the wait";
    EXPECT_TRUE(later.problem().contains("longer than 107 bytes"));
}

TEST_F(Instances, TheFirstLaunchAfterAnEndedOneRuns) {
    {
        // The inner block ends this instance, which must give up both the lock and the socket for
        // the next one to become primary.
        SingleInstance first(dir.path());
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    }
    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(next.isListening());
}

TEST_F(Instances, ALockOfACrashedProcessIsTakenOver) {
    // A lock file naming a process that no longer exists, and its dead socket.
    QFile lock(dir.filePath("rovelin.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // These are the lines QLockFile writes: process id, application, host, machine id and boot id.
    // Host and boot match the present ones, so the lock counts as stale because of its process id,
    // which lies above what Linux hands out.
    lock.write("999999999\nrovelin\n" + QSysInfo::machineHostName().toUtf8() + "\n" + QSysInfo::machineUniqueId() +
               "\n" + QSysInfo::bootUniqueId() + "\n");
    lock.close();
    QFile socket(dir.filePath("rovelin.socket"));
    // A leftover file at this path would make binding the socket fail, so the new instance has to
    // clear it away before it can listen.
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
    EXPECT_TRUE(next.isListening());
}

TEST_F(Instances, ALiveLockWithoutAnAnswerIsReported) {
    QLockFile held(dir.filePath("rovelin.lock"));
    // Takes the lock without waiting. It names this living process, so it is not stale, but
    // nothing listens on a socket beside it.
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance later(dir.path());
    EXPECT_EQ(later.claim(100), SingleInstance::Role::unanswered);
}

// ---- Start at login

TEST(AutostartTest, TheInstalledProgramTakesOverABuildsEntry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString entry = dir.filePath(QStringLiteral("autostart/rovelin.desktop"));
    const QString build = QStringLiteral("/home/u/src/rovelin/build-run/src/app/rovelin");
    // Reads back the program that the entry starts. A missing entry gives an empty text, which
    // differs from both programs used here.
    const auto started = [&entry] {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? autostartProgram(file.readAll()) : QString();
    };
    // A build is entered with its full path, an installed program by its bare name, which is then
    // looked up in the PATH at login.
    EXPECT_EQ(autostartProgramFor(build, false), build);
    EXPECT_EQ(autostartProgramFor(QStringLiteral("/usr/bin/rovelin"), true), "rovelin");

    // A build in the repository wrote it: the installed program rewrites it.
    ASSERT_TRUE(Autostart(entry, build).setEnabled(true).isEmpty());
    EXPECT_EQ(started(), build);
    // An empty result means no error, not that something was changed, so the entry itself is read
    // again after each call.
    EXPECT_TRUE(Autostart(entry, build).adoptForInstalled().isEmpty());
    EXPECT_EQ(started(), build) << "a build never takes an entry over";
    EXPECT_TRUE(Autostart(entry, QStringLiteral("rovelin")).adoptForInstalled().isEmpty());
    EXPECT_EQ(started(), "rovelin");
    EXPECT_TRUE(Autostart(entry, QStringLiteral("rovelin")).isEnabled()) << "still on";
    // Switched off: it stays off.
    ASSERT_TRUE(Autostart(entry, build).setEnabled(false).isEmpty());
    // Adoption rewrites an entry that exists and creates none, so a user who switched the start
    // off is not signed up again.
    EXPECT_TRUE(Autostart(entry, QStringLiteral("rovelin")).adoptForInstalled().isEmpty());
    EXPECT_FALSE(QFile::exists(entry));
    // Quoted paths read back as written.
    EXPECT_EQ(autostartProgram(autostartEntry(QStringLiteral("/home/u/my \"src\"/rovelin"))), "/home/u/my \"src\"/rovelin");
}

TEST(AutostartTest, TheEntryStartsThisProgramQuotedAsDesktopEntriesWant) {
    struct Row {
        const char* name;
        QString program;
        // The whole Exec line as it must stand in the file, with its newline, so that nothing can
        // follow the option.
        const char* exec;
    };
    // Two layers of escaping apply. Inside quotes a backslash goes before "$", a quote or a
    // backslash, and then each backslash is doubled again for the file: "$" gets two in front of
    // it, and one backslash becomes four. A percent sign is doubled, since a single one starts a
    // field code, and that alone needs no quotes.
    const Row rows[] = {
        {"plain", "/usr/bin/rovelin", "Exec=/usr/bin/rovelin --at-login\n"},
        {"a space", "/opt/My Apps/rovelin", "Exec=\"/opt/My Apps/rovelin\" --at-login\n"},
        {"reserved characters", "/o/a$b\"c", "Exec=\"/o/a\\\\$b\\\\\"c\" --at-login\n"},
        {"a backslash", "/o/a\\b", "Exec=\"/o/a\\\\\\\\b\" --at-login\n"},
        {"a percent sign", "/o/100%/rovelin", "Exec=/o/100%%/rovelin --at-login\n"},
        {"a newline stays on its line", "/o/a\nHidden=true", "Exec=\"/o/a\\nHidden=true\" --at-login\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray entry = autostartEntry(row.program);
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n"));
        EXPECT_TRUE(entry.contains(row.exec)) << entry.toStdString();
        // The leading newline matters: the text may appear inside the quoted path, but not at the
        // start of a line, where it would be a key of its own.
        EXPECT_FALSE(entry.contains("\nHidden=true")) << "no key smuggled in";
    }
}

TEST(AutostartTest, EnabledOnlyWhileTheEntryIsThereAndOn) {
    test::application();
    QTemporaryDir dir;
    // The autostart folder does not exist yet, so switching on has to make it.
    const QString path = dir.filePath("autostart/rovelin.desktop");
    Autostart autostart(path, "/usr/bin/rovelin");
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_TRUE(autostart.setEnabled(false).isEmpty()) << "removing what is not there is no error";
    EXPECT_TRUE(autostart.setEnabled(true).isEmpty());
    EXPECT_TRUE(autostart.isEnabled());
    // Two ways in which a desktop can switch an entry off without deleting it. The file is there
    // in both cases, so its presence alone must not count as enabled.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(off);
        QFile file(path);
        // WriteOnly empties the file first, so the switch of the previous round is gone.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nExec=rovelin\n") + off + "\n");
        file.close();
        EXPECT_FALSE(autostart.isEnabled()) << "switched off by the desktop's own settings";
    }
    EXPECT_TRUE(autostart.setEnabled(false).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// ---- Signals

TEST(TerminationSignalsTest, EachSignalReachesTheMainLoop) {
    test::application();
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // New for each signal, so one that is left over from an earlier round cannot satisfy the
        // wait.
        std::vector<int> received;
        {
            TerminationSignals handlers([&](int number) { received.push_back(number); });
            // Has to hold before the raise: without a handler, the default action of these three
            // signals ends the whole test program.
            ASSERT_TRUE(handlers.isInstalled());
            // raise() returns after the signal handler has run in this thread, so the next check
            // sees the state right after it.
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";
            // Delivery happens in the event loop, which qWaitFor runs until the callback was
            // called or five seconds have passed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 5000));
            EXPECT_EQ(received, std::vector<int>{signal});
        }
        struct sigaction restored {};
        // A null second argument changes nothing and just reads the present action. The handlers
        // object is gone by now, so the default must be back in place.
        sigaction(signal, nullptr, &restored);
        EXPECT_EQ(restored.sa_handler, SIG_DFL);
    }
}

} // namespace
} // namespace rovelin
