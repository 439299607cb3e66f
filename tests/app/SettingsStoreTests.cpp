/*
 * Drives SettingsStore against real files in a temporary folder and checks both what it loads and
 * what it leaves on disk. Reads go through a store with registered defaults, where absent keys
 * take the default and out-of-range values are clamped. Changes set on a store are held until the
 * event loop turns, sync() is called or the store ends, and each write is reported to an observer.
 * The later tests put something awkward at the path, such as a FIFO, a folder, a link or a damaged
 * file, and check that the store reports the problem without destroying what is there.
 */
#include "SettingsStore.h"

#include "QtTestApplication.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rovelin {
namespace {

// Gives each test a fresh folder. The path starts out below a subfolder that does not exist yet,
// so a store also has to cope with a missing folder.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("rovelin/settings.json"));
    }

    // Makes the subfolder first, since opening a file for writing does not. The file is flushed
    // and closed when this returns, so a store opened next sees all of the text.
    void write(const QByteArray& text) {
        QDir().mkpath(dir.filePath(QStringLiteral("rovelin")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A file that cannot be opened reads as empty, so compare with a text that is not empty where
    // its presence matters.
    QByteArray read() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opens a new store for each call, so the values come from the file and the defaults and not
    // from the memory of an earlier store.
    ScrollSettings load() {
        SettingsStore store(path);
        store.registerDefaults(SettingsStore::scrollDefaults());
        return store.load();
    }

    QTemporaryDir dir;
    // Some tests point this elsewhere; write(), read() and load() all follow it.
    QString path;
};

// Builds the expected set from literals; a repeated id counts once.
ExclusionSet ids(std::initializer_list<const char*> list) {
    ExclusionSet set;
    for (const char* id : list) set.insert(id);
    return set;
}

TEST_F(SettingsFile, NoFileLoadsTheBalancedDefaults) {
    const ScrollSettings loaded = load();
    EXPECT_EQ(loaded, (ScrollSettings{1.0, 0.45, false, {}}));
    EXPECT_FALSE(QFile::exists(path)) << "loading writes nothing";
}

// One stored text and the settings it must load as. A key that is absent takes its default, while
// one that is present but cannot be converted counts as zero and is then clamped: a speed of
// "fast" becomes 0 and then 0.3, although the default is 1.0. Exclusions are taken whole or not at
// all, so one number in the list leaves the set empty.
struct StoredCase {
    const char* name;
    const char* json;
    ScrollSettings expected;
};

// What files written by hand, by older versions or by mistake load as.
const StoredCase storedCases[] = {
    {"InRange", R"({"speed": 2.5, "smoothing": 0.8, "reversed": true, "excluded": ["a.app"]})",
     {2.5, 0.8, true, ids({"a.app"})}},
    {"SpeedAboveRange", R"({"speed": 5.0})", {3.0, 0.45, false, {}}},
    {"SpeedBelowRange", R"({"speed": 0.1})", {0.3, 0.45, false, {}}},
    {"SpeedZero", R"({"speed": 0})", {0.3, 0.45, false, {}}},
    {"SpeedNotANumber", R"({"speed": "fast"})", {0.3, 0.45, false, {}}},
    {"SpeedNull", R"({"speed": null})", {0.3, 0.45, false, {}}},
    {"SpeedAList", R"({"speed": [2]})", {0.3, 0.45, false, {}}},
    {"SpeedNumericString", R"({"speed": "2"})", {2.0, 0.45, false, {}}},
    {"SpeedBoolean", R"({"speed": true})", {1.0, 0.45, false, {}}},
    {"SmoothingNegative", R"({"smoothing": -0.2})", {1.0, 0.0, false, {}}},
    {"SmoothingAboveRange", R"({"smoothing": 1.5})", {1.0, 1.0, false, {}}},
    {"SmoothingNotANumber", R"({"smoothing": {}})", {1.0, 0.0, false, {}}},
    {"ReversedAsNumber", R"({"reversed": 1})", {1.0, 0.45, true, {}}},
    {"ReversedAsString", R"({"reversed": "yes"})", {1.0, 0.45, true, {}}},
    {"ReversedFalseString", R"({"reversed": "no"})", {1.0, 0.45, false, {}}},
    {"ExcludedDuplicatesCollapse", R"({"excluded": ["b.app", "a.app", "a.app"]})",
     {1.0, 0.45, false, ids({"a.app", "b.app"})}},
    {"ExcludedSingleString", R"({"excluded": "a.app"})", {1.0, 0.45, false, {}}},
    {"ExcludedWithANumber", R"({"excluded": ["a.app", 3]})", {1.0, 0.45, false, {}}},
    {"ExcludedEmptyList", R"({"excluded": []})", {1.0, 0.45, false, {}}},
    {"UnknownKeysIgnored", R"({"window": {"x": 3}, "speed": 1.5})", {1.5, 0.45, false, {}}},
};

TEST_F(SettingsFile, StoredValuesLoadAsTheyShould) {
    for (const StoredCase& row : storedCases) {
        SCOPED_TRACE(row.name);
        // A file of its own per row: QSettings caches files by path, size and
        // modification time, which two rows written within a second can share.
        path = dir.filePath(QStringLiteral("rovelin/%1.json").arg(row.name));
        write(row.json);
        // Traced for SpeedAboveRange: 5.0 is cut to 3.0, and the three keys that are missing load
        // as 0.45, false and no exclusions.
        EXPECT_EQ(load(), row.expected);
    }
}

TEST_F(SettingsFile, LoadingLeavesOutOfRangeValuesStored) {
    const QByteArray text = R"({"speed": 5.0, "smoothing": -0.2})";
    write(text);
    {
        // The block ends the store before the file is read back, so a write made by its destructor
        // would show up too.
        SettingsStore store(path);
        store.registerDefaults(SettingsStore::scrollDefaults());
        // The clamp applies to the loaded value alone: 3.0 is returned while 5.0 stays in the
        // file. Neither loading nor a sync without changes may rewrite it.
        EXPECT_EQ(store.load().speed, 3.0);
        store.sync();
    }
    EXPECT_EQ(read(), text);
}

// The text is a QByteArray because the binary row starts with a NUL byte, at which a plain C
// string would end. Its length of 5 is given for the same reason.
struct CorruptCase {
    const char* name;
    QByteArray text;
};

TEST_F(SettingsFile, CorruptFileLoadsDefaults) {
    const CorruptCase rows[] = {
        {"Truncated", R"({"speed": 2.0, "excl)"},
        {"NotAnObject", "[1, 2, 3]"},
        {"BareString", R"("speed")"},
        {"Binary", QByteArray("\x00\xff\xfe{\x01", 5)},
        {"Empty", ""},
        {"TrailingGarbage", R"({"speed": 2.0} x)"},
    };
    for (const CorruptCase& row : rows) {
        SCOPED_TRACE(row.name);
        path = dir.filePath(QStringLiteral("rovelin/%1.json").arg(row.name));
        write(row.text);
        // Nothing is salvaged from a damaged file: two of the rows hold a legible speed of 2.0,
        // yet the speed loads as the default 1.0.
        EXPECT_EQ(load(), (ScrollSettings{1.0, 0.45, false, {}}));
    }
}

TEST_F(SettingsFile, CorruptFileIsKeptBesideTheNewOne) {
    const QByteArray text = R"({"speed": 2.0, "excl)";
    write(text);
    {
        SettingsStore store(path);
        // No sync() follows, so it is the end of the store that writes this change.
        store.setDouble(keys::speed, 1.5);
    }
    QFile kept(path + ".corrupt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the unreadable file is kept before it is replaced";
    // The copy must match byte for byte, so that a user can still repair the settings by hand.
    EXPECT_EQ(kept.readAll(), text);
    EXPECT_EQ(QJsonDocument::fromJson(read()).object().value("speed").toDouble(), 1.5);
}

// ---- What is at the path, and what a save may do to it

// Collects what the store says after each write.
struct Outcomes {
    // One entry for each reported write, in order. An empty optional means that the write
    // succeeded.
    std::vector<std::optional<SaveFailure>> seen;
    void attach(SettingsStore& store) {
        store.setWriteObserver([this](const std::optional<SaveFailure>& outcome) { seen.push_back(outcome); });
    }
    // Returns nothing both when no write was reported and when the last one succeeded. Tests that
    // must tell these apart look at seen.
    std::optional<SaveProblem> lastProblem() const {
        if (seen.empty() || !seen.back()) return std::nullopt;
        return seen.back()->problem;
    }
};

TEST_F(SettingsFile, AFifoIsNeitherWaitedOnNorReplaced) {
    QDir().mkpath(dir.filePath(QStringLiteral("rovelin")));
    const QByteArray fifo = QFile::encodeName(path);
    // Opening a FIFO for reading waits until somebody opens it for writing. A store that simply
    // opened the path would hang here.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // Made on another thread so that a store that blocks fails the test
    // instead of hanging it: the guard then opens and closes the FIFO's
    // writing end, which releases the reader.
    std::mutex mutex;
    std::condition_variable made;
    std::optional<ScrollSettings> loaded;
    std::optional<SaveProblem> problem;
    // Starts as true, so the check below holds only if the thread stored a failed save.
    bool saved = true;
    std::thread maker([&] {
        SettingsStore store(path);
        store.registerDefaults(SettingsStore::scrollDefaults());
        Outcomes outcomes;
        outcomes.attach(store);
        store.setDouble(keys::speed, 2.0);
        const bool ok = store.sync();
        // The lock is taken after the store was opened and synced. Were it held during those
        // calls, a blocked store would keep the mutex, and wait_for could not take it back to
        // return at its timeout.
        std::lock_guard lock(mutex);
        loaded = store.load();
        problem = outcomes.lastProblem();
        saved = ok;
        made.notify_all();
    });
    bool blocked = false;
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so a notification sent earlier is not missed.
        // The result is false when ten seconds pass without loaded being set.
        blocked = !made.wait_for(lock, std::chrono::seconds(10), [&] { return loaded.has_value(); });
    }
    // O_NONBLOCK keeps this thread from hanging in turn: with no reader waiting, the open fails at
    // once.
    if (blocked) ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
    // Joined before the assertion, because a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program.
    maker.join();
    ASSERT_FALSE(blocked) << "opening the settings blocked on a FIFO";

    EXPECT_EQ(loaded->speed, 2.0) << "the change applies for this run";
    EXPECT_FALSE(saved);
    EXPECT_EQ(problem, SaveProblem::notARegularFile);
    struct stat st {};
    // lstat looks at the path itself and does not open it, so it cannot wait on the FIFO.
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "never replaced";
}

TEST_F(SettingsFile, NoFileOtherThanARegularOneIsReplaced) {
    // Pairs a way to put something at the path with a check that it is still there. The folder row
    // looks for its inner folder, so emptying it would be noticed as well.
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> stillThere;
    };
    const Row rows[] = {
        {"a folder", [](const auto& at) { std::filesystem::create_directories(at / "inside"); },
         [](const auto& at) { return std::filesystem::is_directory(at / "inside"); }},
        {"a link to a device", [](const auto& at) { std::filesystem::create_symlink("/dev/null", at); },
         [](const auto& at) { return std::filesystem::read_symlink(at) == "/dev/null"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name serves as the file name, which gives each row a path of its own.
        const std::filesystem::path at = dir.filePath(QString::fromLatin1(row.name)).toStdString();
        row.make(at);
        SettingsStore store(QString::fromStdString(at.string()));
        store.registerDefaults(SettingsStore::scrollDefaults());
        Outcomes outcomes;
        outcomes.attach(store);
        // Loading must not fail on such a path; it falls back to the defaults.
        EXPECT_EQ(store.load(), (ScrollSettings{1.0, 0.45, false, {}}));
        // Makes a change so that sync() has something to write. Without one it would return true
        // and report nothing.
        store.setBool(keys::reversed, true);
        EXPECT_FALSE(store.sync());
        EXPECT_EQ(outcomes.lastProblem(), SaveProblem::notARegularFile);
        EXPECT_TRUE(row.stillThere(at));
    }
}

TEST_F(SettingsFile, AFileThatCannotBeKeptAsideIsNeverReplaced) {
    const QByteArray text = R"({"speed": 2.0, "excl)";
    write(text);
    // Something the copy cannot replace stands where it would go.
    std::filesystem::create_directories((path + ".corrupt/held").toStdString());
    {
        SettingsStore store(path);
        Outcomes outcomes;
        outcomes.attach(store);
        // The refusal is known as soon as the store is opened, before any change is made.
        ASSERT_TRUE(store.blocked());
        EXPECT_EQ(store.blocked()->problem, SaveProblem::notKeptAside);
        store.setDouble(keys::speed, 1.5);
        EXPECT_FALSE(store.sync());
        EXPECT_EQ(outcomes.lastProblem(), SaveProblem::notKeptAside);
        // Leaves a change pending, so that the end of the store is tested with something to save.
        store.setDouble(keys::speed, 1.25);
    }
    EXPECT_EQ(read(), text) << "the user's file is as it was, after saves and the store's end";
}

TEST_F(SettingsFile, AFailedWriteIsReportedAndTheNextOneTriesAgain) {
    // The folder cannot be made: a file has its name.
    write("");
    const QString folder = dir.filePath(QStringLiteral("rovelin/inner"));
    // The unnamed QFile creates an empty file and closes it at the end of the statement. The
    // settings path then lies below a plain file, where no folder can be made.
    ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
    path = folder + QStringLiteral("/settings.json");

    SettingsStore store(path);
    Outcomes outcomes;
    outcomes.attach(store);
    // With no change pending, sync() succeeds without touching the disk, so the bad path goes
    // unnoticed and the observer is not called.
    EXPECT_TRUE(store.sync()) << "nothing to write";
    EXPECT_TRUE(outcomes.seen.empty());
    store.setDouble(keys::speed, 2.0);
    EXPECT_FALSE(store.sync());
    ASSERT_EQ(outcomes.seen.size(), 1u);
    ASSERT_TRUE(outcomes.seen[0]);
    EXPECT_EQ(outcomes.seen[0]->path, path);
    EXPECT_FALSE(outcomes.seen[0]->detail.isEmpty());

    // Clears the way for the folder. The same store must now succeed, so an earlier failure does
    // not block it for good.
    QFile::remove(folder);
    store.setDouble(keys::speed, 2.5);
    EXPECT_TRUE(store.sync());
    EXPECT_EQ(outcomes.seen.back(), std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(read()).object().value("speed").toDouble(), 2.5);
}

TEST_F(SettingsFile, ChangesOfOnePassAreWrittenOnceOnTheNextPass) {
    SettingsStore store(path);
    Outcomes outcomes;
    outcomes.attach(store);
    // Sets 1.1, 1.2 and so on up to 1.0 + 10 / 10.0 = 2.0. Only this last value may reach the
    // file, in a single write.
    for (int step = 1; step <= 10; ++step) store.setDouble(keys::speed, 1.0 + step / 10.0);
    EXPECT_FALSE(QFile::exists(path)) << "not written within the pass";
    // Runs the write that was put off until the event loop turns.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.seen.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(read()).object().value("speed").toDouble(), 2.0);
}

TEST_F(SettingsFile, ALinkedFileIsWrittenThroughItsLink) {
    // As a dotfile manager leaves it.
    const QString real = dir.filePath(QStringLiteral("dotfiles/settings.json"));
    QDir().mkpath(dir.filePath(QStringLiteral("dotfiles")));
    QDir().mkpath(dir.filePath(QStringLiteral("rovelin")));
    {
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"speed": 2.0})");
    }
    // Saving by renaming a new file over the path would replace the link and leave the real file
    // with the old speed. The checks below look at both ends for that reason.
    std::filesystem::create_symlink(real.toStdString(), path.toStdString());
    {
        SettingsStore store(path);
        // No defaults are registered, so 2.0 can only have come from the file behind the link.
        EXPECT_EQ(store.value(keys::speed), QVariant(2.0));
        store.setDouble(keys::speed, 2.5);
        EXPECT_TRUE(store.sync());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path.toStdString()));
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value("speed").toDouble(), 2.5);
}

TEST_F(SettingsFile, AReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const QByteArray text = R"({"speed": 2.0})";
    write(text);
    // The folder stays writable, so a rename over the file would still succeed. The store has to
    // respect the mode of the file itself.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    SettingsStore store(path);
    Outcomes outcomes;
    outcomes.attach(store);
    store.setDouble(keys::speed, 1.5);
    EXPECT_FALSE(store.sync());
    EXPECT_EQ(outcomes.lastProblem(), SaveProblem::notWritable);
    EXPECT_EQ(read(), text);
}

// Three errors mean no permission and two mean no room. EIO and ENOTDIR fall under the general
// writeFailed.
TEST(SettingsValues, WriteErrorsNameTheirProblem) {
    const struct {
        int error;
        SaveProblem problem;
    } rows[] = {
        {EACCES, SaveProblem::notWritable}, {EPERM, SaveProblem::notWritable}, {EROFS, SaveProblem::notWritable},
        {ENOSPC, SaveProblem::noSpace},     {EDQUOT, SaveProblem::noSpace},    {EIO, SaveProblem::writeFailed},
        {ENOTDIR, SaveProblem::writeFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(saveProblemFromError(row.error), row.problem);
    }
}

TEST_F(SettingsFile, TypesSurviveTheRoundTrip) {
    {
        SettingsStore store(path);
        // A whole number on purpose: JSON does not tell 1.0 from 1, so a careless reader could
        // bring it back as an integer.
        store.setDouble(keys::speed, 1.0);
        store.setDouble(keys::smoothing, 0.25);
        store.setBool(keys::reversed, true);
        store.setStringArray(keys::excluded, {QStringLiteral("org.gnome.Nautilus")});
    }
    const QJsonObject object = QJsonDocument::fromJson(read()).object();
    EXPECT_TRUE(object.value("speed").isDouble());
    EXPECT_TRUE(object.value("smoothing").isDouble());
    EXPECT_TRUE(object.value("reversed").isBool());
    ASSERT_TRUE(object.value("excluded").isArray()) << "a list of one string stays a list";
    EXPECT_EQ(object.value("excluded").toArray(), QJsonArray({"org.gnome.Nautilus"}));

    // Has no defaults registered, so the types seen here come from the file alone.
    SettingsStore again(path);
    EXPECT_EQ(again.value(keys::speed).typeId(), QMetaType::Double);
    EXPECT_EQ(again.value(keys::reversed).typeId(), QMetaType::Bool);
    EXPECT_EQ(again.load(), (ScrollSettings{1.0, 0.25, true, ids({"org.gnome.Nautilus"})}));
}

TEST(SettingsValues, ExclusionsAreWrittenInCodePointOrder) {
    // Given out of order. By code point the capitals (from 0x41) come before "_" (0x5F), the small
    // letters (from 0x61) follow, and é (0xE9) is last; a sort by language rules would mix them.
    const ExclusionSet excluded = ids({"b.app", "a.app", "Z.app", "A.app", "\xc3\xa9.app", "z.app", "_x"});
    const QStringList expected = {"A.app", "Z.app", "_x", "a.app", "b.app", "z.app", QString::fromUtf8("\xc3\xa9.app")};
    EXPECT_EQ(sortedExclusions(excluded), expected);
}

TEST(SettingsValues, ClampsTreatNaNAsOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through.
    // Here it must land on the lower bound, as it does for smoothing.
    EXPECT_EQ(clampedSpeed(nan), 0.3);
    EXPECT_EQ(clampedSpeed(inf), 3.0);
    EXPECT_EQ(clampedSpeed(-inf), 0.3);
    EXPECT_EQ(clampedSmoothing(nan), 0.0);
    EXPECT_EQ(clampedSmoothing(inf), 1.0);
}

} // namespace
} // namespace rovelin
