/*
 * Checks how .desktop files below several data dirs become one index of entries keyed by id, where
 * an earlier data dir hides the same id in a later one. The tests climb in layers: changes passed
 * as plain values, then real folders read and rescanned on disk, then reads and hand-overs run
 * through executors the test controls, and last the catalog under a running Qt event loop. Except
 * for the catalog, no test has to wait for a thread or a file watcher. Most steps build on what
 * earlier steps left behind, so their order inside a test matters.
 */
#include "DesktopEntryCatalog.h"
#include "DesktopEntryIndexer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include <stdlib.h>

namespace rovelin {
namespace {

using test::fixturePath;

// Keeps the order of the index, so comparing the result checks the order as well as which ids are
// there.
std::vector<std::string> idsOf(const DesktopEntryIndex& index) {
    std::vector<std::string> ids;
    for (const DesktopEntry& entry : index.entries()) ids.push_back(entry.id);
    return ids;
}

// The extra text lands in the same group right after Name, so it must be whole lines ending in a
// newline, such as "Hidden=true\n".
std::string entryText(const std::string& name, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
}

// A scratch pair of data dirs, removed at the end.
class ScratchDirs {
public:
    // mkdtemp writes the final name into the array, which is why it is a local array and not a
    // pointer to a literal. Only the system side gets an applications folder; the rescan and
    // catalog tests need it to be absent from home at first.
    ScratchDirs() {
        char folder[] = "/tmp/rovelin-index-XXXXXX";
        if (::mkdtemp(folder) != nullptr) root = folder;
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "system/applications");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    ~ScratchDirs() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    // The home dir comes first, so its entries win over the system's.
    std::vector<std::filesystem::path> dataDirs() const { return {root / "home", root / "system"}; }
    // An output stream does not create folders, so the parents are made first. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk when the caller
    // starts a rescan. An existing file is replaced.
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }

    std::filesystem::path root;
};

// --- The pure update ---------------------------------------------------------------

TEST(DesktopEntryIndexState, EachChangeUpdatesOneFileAndTheFirstDataDirOwnsAnId) {
    DesktopEntryIndexState state(2, "");
    // The position here is the number a change names: 0 is the user's folder, 1 the system's. The
    // texts come with the changes, and these folders only supply the front part of each entry's
    // path.
    const std::vector<std::filesystem::path> apps{"/home/applications", "/system/applications"};
    struct Step {
        const char* name;
        // In order: the data dir's number, the path below its applications folder, whether the
        // file is there, and its text. A file that is there without a text is one that could not
        // be read.
        DesktopFileChange change;
        // What apply() must return: whether the listed entries differ afterwards, not whether a
        // file was touched.
        bool changed;
        std::vector<std::string> ids;
        const char* oneName;  // the name of "one", or nullptr when it is not listed
    };
    // Each row starts from the state the row before it left. The ids show the order too: "kde-two"
    // precedes "one" while both come from data dir 1, but once the user's "one" exists in dir 0 it
    // moves to the front. Removing that copy brings back "One" with no new change for dir 1, so
    // the state must remember files that are hidden by an earlier dir. The unreadable file reports
    // no change because "one" was already masked.
    const Step steps[] = {
        {"installed system-wide", {1, "one.desktop", true, entryText("One")}, true, {"one"}, "One"},
        {"a second, in a subfolder", {1, "kde/two.desktop", true, entryText("Two")}, true, {"kde-two", "one"}, "One"},
        {"the same text again", {1, "one.desktop", true, entryText("One")}, false, {"kde-two", "one"}, "One"},
        {"the user's own copy wins", {0, "one.desktop", true, entryText("Mine")}, true, {"one", "kde-two"}, "Mine"},
        {"a hidden copy of the user's masks it", {0, "one.desktop", true, entryText("Mine", "Hidden=true\n")}, true,
         {"kde-two"}, nullptr},
        {"an unreadable file still owns its id", {0, "one.desktop", true, std::nullopt}, false, {"kde-two"}, nullptr},
        {"the user's copy removed", {0, "one.desktop", false, std::nullopt}, true, {"kde-two", "one"}, "One"},
        {"removing what is not there", {0, "one.desktop", false, std::nullopt}, false, {"kde-two", "one"}, "One"},
        {"not a desktop-entry name", {1, "notes.txt", true, entryText("Notes")}, false, {"kde-two", "one"}, "One"},
        {"a data dir that does not exist", {7, "x.desktop", true, entryText("X")}, false, {"kde-two", "one"}, "One"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(state.apply(step.change), step.changed);
        const DesktopEntryIndex index = state.index(apps);
        EXPECT_EQ(idsOf(index), step.ids);
        const DesktopEntry* one = index.find("one");
        if (step.oneName == nullptr) {
            EXPECT_EQ(one, nullptr);
        } else {
            // Must stop the test on null, as the next check reads through the pointer.
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(one->name, step.oneName);
        }
    }
    // The path keeps the real subfolder, although the id joins folder and file with a dash.
    EXPECT_EQ(state.index(apps).find("kde-two")->path, std::filesystem::path("/system/applications/kde/two.desktop"));
    // Removing a folder takes every file below it in that data dir only; "one" lies beside it and
    // stays.
    EXPECT_TRUE(state.removeFolder(1, "kde"));
    EXPECT_EQ(idsOf(state.index(apps)), std::vector<std::string>{"one"});
}

TEST(DesktopEntryIndexState, OneIdInTwoPlacesOfOneFolderResolvesAsTheLookupDoes) {
    // "kde-a.desktop" and "kde/a.desktop" are both the id "kde-a".
    DesktopEntryIndexState state(1, "");
    // The copy in the folder is applied first, so a rule by which the first arrival wins would
    // give the wrong name here.
    state.apply({0, "kde/a.desktop", true, entryText("In the folder")});
    state.apply({0, "kde-a.desktop", true, entryText("Dashed")});
    const DesktopEntryIndex index = state.index({"/apps"});
    ASSERT_NE(index.find("kde-a"), nullptr);
    // '-' sorts before '/', as findApplicationEntry tries "kde-a.desktop" first.
    EXPECT_EQ(index.find("kde-a")->name, "Dashed");
}

TEST(DesktopEntryScanner, AFullReadGivesWhatLoadGives) {
    const std::vector<std::filesystem::path> dirs{fixturePath("data-home"), fixturePath("data-system")};
    DesktopEntryScanner scanner(dirs, "de_DE.UTF-8");
    scanner.scanAll();
    const DesktopEntryIndex loaded = DesktopEntryIndex::load(dirs, "de_DE.UTF-8");
    // Compares the whole entries and not just their ids, so the two ways of reading must agree on
    // every field that takes part in the comparison.
    EXPECT_EQ(scanner.index().entries(), loaded.entries());
}

TEST(DesktopEntryScanner, ARescanReadsOnlyWhatChangedBelowTheFolder) {
    ScratchDirs scratch;
    scratch.write("system/applications/one.desktop", entryText("One"));
    DesktopEntryScanner scanner(scratch.dataDirs(), "");
    // Sets the baseline: the later rescans report a change relative to what this read found.
    scanner.scanAll();
    EXPECT_EQ(idsOf(scanner.index()), std::vector<std::string>{"one"});
    EXPECT_FALSE(scanner.rescan(scratch.root / "system/applications")) << "nothing changed";

    // A new subfolder with an entry: read whole, and watched from now on.
    scratch.write("system/applications/sub/two.desktop", entryText("Two"));
    EXPECT_TRUE(scanner.rescan(scratch.root / "system/applications"));
    EXPECT_EQ(idsOf(scanner.index()), (std::vector<std::string>{"one", "sub-two"}));
    const auto watched = scanner.watchedFolders();
    EXPECT_NE(std::find(watched.begin(), watched.end(), scratch.root / "system/applications/sub"), watched.end());

    // The user's applications folder appears: the data dir reports it.
    scratch.write("home/applications/one.desktop", entryText("Mine"));
    // The folder rescanned is the data dir itself, since before this write there was no
    // applications folder in it to watch.
    EXPECT_TRUE(scanner.rescan(scratch.root / "home"));
    EXPECT_EQ(scanner.index().find("one")->name, "Mine");
    EXPECT_FALSE(scanner.rescan(scratch.root / "home")) << "an unrelated change in the data dir";

    // Changed in place, then removed.
    scratch.write("home/applications/one.desktop", entryText("Mine, renamed, longer"));
    // The longer name changes the file's size as well, so the two versions differ on disk even if
    // both writes fall into one tick of the file clock.
    EXPECT_TRUE(scanner.rescan(scratch.root / "home/applications"));
    EXPECT_EQ(scanner.index().find("one")->name, "Mine, renamed, longer");
    std::filesystem::remove(scratch.root / "home/applications/one.desktop");
    // Only the user's folder is rescanned, yet the system's "One" returns, because it was hidden
    // and not forgotten.
    EXPECT_TRUE(scanner.rescan(scratch.root / "home/applications"));
    EXPECT_EQ(scanner.index().find("one")->name, "One");

    // A folder that goes takes its entries along.
    std::filesystem::remove_all(scratch.root / "system/applications/sub");
    // The parent is rescanned, as the removed folder can no longer be read itself.
    EXPECT_TRUE(scanner.rescan(scratch.root / "system/applications"));
    EXPECT_EQ(idsOf(scanner.index()), std::vector<std::string>{"one"});
    EXPECT_FALSE(scanner.rescan("/somewhere/else")) << "a folder that is none of ours";
}

// --- The hand-over between threads -----------------------------------------------

// Runs background tasks at once and keeps foreground tasks until told: the
// order of the two threads, without threads.
struct ManualExecutors {
    // The task runs inside the call, so a read is finished by the time the indexer's constructor
    // or foldersChanged() returns.
    DesktopEntryIndexer::Executor background() {
        return [](std::function<void()> task) { task(); };
    }
    // The returned function keeps a pointer to this object, so the object must outlive whoever
    // holds the executor. The tests declare it before the indexer for that reason.
    DesktopEntryIndexer::Executor foreground() {
        return [this](std::function<void()> task) { queued.push_back(std::move(task)); };
    }
    // Swaps the queue out before running it: a task that queues another would otherwise grow the
    // vector while it is being walked. Such a new task waits for the next call.
    void runForeground() {
        std::vector<std::function<void()>> now;
        now.swap(queued);
        for (auto& task : now) task();
    }
    std::vector<std::function<void()>> queued;
};

TEST(DesktopEntryIndexer, NewIndexesReachTheForegroundOnlyThroughItsExecutor) {
    ScratchDirs scratch;
    scratch.write("system/applications/one.desktop", entryText("One"));
    ManualExecutors executors;
    int publications = 0;
    std::vector<std::filesystem::path> watched;
    DesktopEntryIndexer indexer(scratch.dataDirs(), "", executors.background(), executors.foreground(),
                                [&](const DesktopEntryIndexer::Snapshot&, const std::vector<std::filesystem::path>& f) {
                                    ++publications;
                                    watched = f;
                                });
    // The first read is done; before its hand-over the foreground may still ask.
    EXPECT_EQ(publications, 0);
    // Asking early gives the finished read but does not count as a publication; the callback still
    // fires once when the hand-over runs.
    const DesktopEntryIndexer::Snapshot first = indexer.current();
    EXPECT_EQ(idsOf(*first), std::vector<std::string>{"one"});
    executors.runForeground();
    EXPECT_EQ(publications, 1);
    EXPECT_NE(std::find(watched.begin(), watched.end(), scratch.root / "system/applications"), watched.end());

    // A change is read in the background; the foreground keeps the old
    // snapshot until the hand-over runs.
    scratch.write("system/applications/two.desktop", entryText("Two"));
    indexer.foldersChanged({scratch.root / "system/applications"});
    EXPECT_EQ(indexer.current(), first);
    EXPECT_EQ(idsOf(*first), std::vector<std::string>{"one"}) << "a snapshot never changes";
    executors.runForeground();
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(idsOf(*indexer.current()), (std::vector<std::string>{"one", "two"}));

    // Nothing changed: nothing published.
    indexer.foldersChanged({scratch.root / "system/applications"});
    // Runs whatever may have been queued, so the unchanged count shows that nothing was published
    // and not merely that it was still waiting.
    executors.runForeground();
    EXPECT_EQ(publications, 2);
}

TEST(DesktopEntryIndexer, AHandOverAfterTheIndexerIsGoneDoesNothing) {
    ScratchDirs scratch;
    ManualExecutors executors;
    int publications = 0;
    {
        DesktopEntryIndexer indexer(scratch.dataDirs(), "", executors.background(), executors.foreground(),
                                    [&](const auto&, const auto&) { ++publications; });
        // Makes sure there is a hand-over left to run; without one the check below would pass for
        // no reason.
        ASSERT_EQ(executors.queued.size(), 1u);
    }
    executors.runForeground();
    EXPECT_EQ(publications, 0);
}

TEST(DesktopEntryIndexer, ABurstOfChangesIsReadOnce) {
    ScratchDirs scratch;
    // Background tasks are held here instead of run at once, since a burst can only be merged
    // while its read is still waiting.
    std::vector<std::function<void()>> background;
    ManualExecutors foreground;
    int publications = 0;
    DesktopEntryIndexer indexer(
        scratch.dataDirs(), "", [&](std::function<void()> task) { background.push_back(std::move(task)); },
        foreground.foreground(), [&](const auto&, const auto&) { ++publications; });
    ASSERT_EQ(background.size(), 1u);
    // Finishes and publishes the first read, then empties the list, so that the size checked later
    // counts only the reads the burst asked for.
    background[0]();
    background.clear();
    foreground.runForeground();
    for (int i = 0; i < 5; ++i) {
        scratch.write("system/applications/app" + std::to_string(i) + ".desktop", entryText("App"));
        indexer.foldersChanged({scratch.root / "system/applications"});
    }
    ASSERT_EQ(background.size(), 1u) << "one read for the whole burst";
    background[0]();
    foreground.runForeground();
    // One publication for the first read and one for the burst. All five entries are there because
    // the single read ran after the last file was written.
    EXPECT_EQ(publications, 2);
    EXPECT_EQ(indexer.current()->entries().size(), 5u);
}

// --- The catalog on its real thread -----------------------------------------------

TEST(DesktopEntryCatalog, ReadsAgainAfterAnInstallWithoutBlocking) {
    ScratchDirs scratch;
    scratch.write("system/applications/one.desktop", entryText("One"));
    DesktopEntryCatalog catalog(scratch.dataDirs(), "");
    // Answers before the event loop has run even once.
    EXPECT_EQ(catalog.current().entries().size(), 1u);
    int changes = 0;
    QObject::connect(&catalog, &DesktopEntryCatalog::changed, [&changes] { ++changes; });
    // The watcher is set up by the first hand-over.
    ASSERT_TRUE(test::runLoopUntil([&] { return changes > 0; }));

    scratch.write("system/applications/sub/two.desktop", entryText("Two"));
    EXPECT_TRUE(test::runLoopUntil([&] { return catalog.current().find("sub-two") != nullptr; }))
        << "a new file in a new subfolder";

    std::filesystem::create_directories(scratch.root / "home/applications");
    scratch.write("home/applications/one.desktop", entryText("Mine"));
    // Waits for the name and not just for the id, because "one" is already listed from the system
    // dir.
    EXPECT_TRUE(test::runLoopUntil([&] {
        const DesktopEntry* one = catalog.current().find("one");
        return one != nullptr && one->name == "Mine";
    })) << "a user applications folder that did not exist before";

    std::filesystem::remove(scratch.root / "home/applications/one.desktop");
    EXPECT_TRUE(test::runLoopUntil([&] {
        const DesktopEntry* one = catalog.current().find("one");
        return one != nullptr && one->name == "One";
    }));
}

} // namespace
} // namespace rovelin
