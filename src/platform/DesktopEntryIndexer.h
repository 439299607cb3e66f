#pragma once

// The index of installed applications, kept up to date off the GUI thread.
//
// Three layers, each testable on its own:
// - DesktopEntryIndexState: pure. It holds what each entry file below the
//   applications folders says and applies one file's change at a time; the
//   index it builds follows the same rules as DesktopEntryIndex::load.
// - DesktopEntryScanner: reads folders and files and feeds the state. Only the
//   files whose stamp (modification time, size, inode) changed are read again.
// - DesktopEntryIndexer: runs the scanner on a background executor and hands
//   each new index, as an immutable snapshot, to the foreground (GUI) thread
//   through a second executor. The executors are seams: a worker thread and a
//   queued Qt call in the program, synchronous calls in tests.
// The standard library only.

#include "DesktopEntries.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rovelin {

// What one file below <dataDir>/applications holds now.
struct DesktopFileChange {
    // Position of its data dir in the list, most important first.
    std::size_t dataDir = 0;
    // Its path below the applications folder, '/'-separated ("kde/a.desktop").
    std::string relative;
    // Present: a regular file whose text is given (nothing when it could not
    // be read: it still owns its id). Absent: gone.
    bool present = false;
    std::optional<std::string> text;
};

class DesktopEntryIndexState {
public:
    DesktopEntryIndexState(std::size_t dataDirCount, std::string locale);

    // Applies one file's change. Returns whether the index it builds may have
    // changed (false when the file says what it said before).
    bool apply(const DesktopFileChange& change);
    // Forgets every file at or below a folder ("" for the whole data dir).
    bool removeFolder(std::size_t dataDir, const std::string& relativeFolder);

    // The application entries, the first data dir holding an id as a file
    // owning it (a hidden, broken or unreadable entry there masks the id).
    // `applicationsDirs` gives each entry its path.
    DesktopEntryIndex index(const std::vector<std::filesystem::path>& applicationsDirs) const;

    std::size_t fileCount() const;

private:
    struct File {
        std::string id;
        // The parsed application entry; nothing for a file that is none.
        std::optional<DesktopEntry> entry;
        friend bool operator==(const File&, const File&) = default;
    };
    std::string locale_;
    std::vector<std::map<std::string, File>> files_;
};

// A file's identity for "did it change": modification time, size, inode.
struct DesktopFileStamp {
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    friend bool operator==(const DesktopFileStamp&, const DesktopFileStamp&) = default;
};

class DesktopEntryScanner {
public:
    DesktopEntryScanner(std::vector<std::filesystem::path> dataDirs, std::string locale);

    // Reads every applications folder from scratch.
    void scanAll();
    // Reads a folder again: an applications folder, one below it, or a data
    // dir (its applications folder appeared or went). New subfolders are
    // read whole, vanished ones forgotten; of the files, only those whose
    // stamp changed are read. Returns whether the index may have changed.
    bool rescan(const std::filesystem::path& folder);

    DesktopEntryIndex index() const;
    // Every folder whose changes matter: the data dirs that exist and every
    // folder below their applications folders.
    std::vector<std::filesystem::path> watchedFolders() const;

    // Checked between files: a scan ends early once set.
    void setCancelled(const std::atomic<bool>* cancelled) { cancelled_ = cancelled; }

private:
    bool syncFolder(std::size_t dataDir, const std::string& relativeFolder, bool whole);
    bool forgetFolder(std::size_t dataDir, const std::string& relativeFolder);
    bool cancelled() const { return cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed); }

    std::vector<std::filesystem::path> dataDirs_;
    std::vector<std::filesystem::path> applicationsDirs_;
    DesktopEntryIndexState state_;
    // Per data dir: the folders known below applications/ ("" for itself),
    // and the stamp of every entry file read.
    std::vector<std::set<std::string>> folders_;
    std::vector<std::map<std::string, DesktopFileStamp>> stamps_;
    const std::atomic<bool>* cancelled_ = nullptr;
};

// Runs tasks one after another on one thread of its own. Tasks still queued
// when it is destroyed are dropped; the one running is finished.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

class DesktopEntryIndexer {
public:
    using Executor = std::function<void(std::function<void()>)>;
    using Snapshot = std::shared_ptr<const DesktopEntryIndex>;
    // Foreground: a new index and the folders to watch now.
    using Published = std::function<void(const Snapshot&, const std::vector<std::filesystem::path>& folders)>;

    // `background` must run its tasks one at a time, in order. The first
    // scan starts at once.
    DesktopEntryIndexer(std::vector<std::filesystem::path> dataDirs, std::string locale, Executor background,
                        Executor foreground, Published published);
    ~DesktopEntryIndexer();
    DesktopEntryIndexer(const DesktopEntryIndexer&) = delete;
    DesktopEntryIndexer& operator=(const DesktopEntryIndexer&) = delete;

    // Foreground only. The index last published; before the first one, the
    // first scan's result, waited for (once, at start-up).
    Snapshot current();
    // Foreground only. The index last published, without waiting: nothing
    // until the first hand-over.
    Snapshot published() const { return current_; }

    // Foreground: folders that changed (from a watcher). They are read again
    // in the background, bursts coalesced; a changed index is published.
    void foldersChanged(const std::vector<std::filesystem::path>& folders);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Executor background_;
    Executor foreground_;
    Published published_;
    Snapshot current_;
    std::shared_future<Snapshot> first_;
    // Tells queued foreground tasks whether the indexer still exists.
    std::shared_ptr<DesktopEntryIndexer*> self_;
};

} // namespace rovelin
