/*
 * Builds the index of installed applications and renews it from single changed folders. The
 * scanner walks the applications folders, skips files whose stamp is unchanged and passes the rest
 * to the state, which keeps the parsed results and can produce an index without touching the disk.
 * The indexer runs the scanner in background tasks and hands each finished index to the foreground
 * as an immutable snapshot. Those tasks must run one at a time and in order, as SerialWorker runs
 * them, because the scanner has no lock; only the pending folders and their flag are shared under
 * a mutex.
 */
#include "DesktopEntryIndexer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace rovelin {

namespace {

constexpr std::string_view entrySuffix = ".desktop";

// The size must exceed the suffix's 8 characters, so a file named just ".desktop" is no entry.
bool isEntryName(const std::string& name) { return name.size() > entrySuffix.size() && name.ends_with(entrySuffix); }

// "a/b" below "a"; every other path below "" (the applications folder itself).
bool isBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return !path.empty();
    // The '/' test keeps siblings apart: "kde-old/x.desktop" starts with "kde" but has '-' at
    // index 3, so it is not below it.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool isDirectChild(const std::string& path, const std::string& folder) {
    if (!isBelow(path, folder)) return false;
    // For folder "kde" the search starts at 4: "kde/a.desktop" has no further '/' and is a direct
    // child, "kde/sub/a.desktop" has one at 7 and is not.
    const std::size_t start = folder.empty() ? 0 : folder.size() + 1;
    return path.find('/', start) == std::string::npos;
}

std::string join(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

// stat follows links, so a link carries the stamp of its target. Inode and device tell apart a
// file replaced by another of the same size and time.
std::optional<DesktopFileStamp> stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    DesktopFileStamp stamp;
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    return stamp;
}

} // namespace

// --- State -------------------------------------------------------------------

DesktopEntryIndexState::DesktopEntryIndexState(std::size_t dataDirCount, std::string locale)
    : locale_(std::move(locale)), files_(dataDirCount) {}

// Takes in one file's new content or its absence, and returns whether the stored state changed. A
// data dir out of range is ignored.
bool DesktopEntryIndexState::apply(const DesktopFileChange& change) {
    if (change.dataDir >= files_.size()) return false;
    auto& files = files_[change.dataDir];
    if (!change.present) return files.erase(change.relative) > 0;
    // The id as the path below the applications folder gives it.
    std::optional<std::string> id = desktopEntryId("/applications", "/applications/" + change.relative);
    if (!id) return files.erase(change.relative) > 0;
    // A file without a usable entry is still stored, with its id alone, so that index() lets it
    // mask the same id in later data dirs.
    File file{*id, std::nullopt};
    if (change.text) {
        std::optional<DesktopEntry> entry = parseDesktopEntry(*change.text, *id, locale_);
        if (entry && isApplicationEntry(*entry)) file.entry = std::move(entry);
    }
    const auto found = files.find(change.relative);
    // A file that was rewritten with the same result counts as unchanged, which spares the callers
    // a new snapshot.
    if (found != files.end() && found->second == file) return false;
    files.insert_or_assign(change.relative, std::move(file));
    return true;
}

bool DesktopEntryIndexState::removeFolder(std::size_t dataDir, const std::string& relativeFolder) {
    if (dataDir >= files_.size()) return false;
    auto& files = files_[dataDir];
    const std::size_t before = files.size();
    // An empty relativeFolder stands for the applications folder itself and so removes every file
    // of this data dir.
    std::erase_if(files, [&](const auto& item) { return isBelow(item.first, relativeFolder); });
    return files.size() != before;
}

DesktopEntryIndex DesktopEntryIndexState::index(const std::vector<std::filesystem::path>& applicationsDirs) const {
    std::vector<DesktopEntry> found;
    // Shared by all data dirs: an id claimed in an earlier one is skipped in the later ones.
    std::set<std::string, std::less<>> seen;
    for (std::size_t d = 0; d < files_.size(); ++d) {
        struct Candidate {
            const std::string* relative;
            const File* file;
        };
        std::vector<Candidate> candidates;
        candidates.reserve(files_[d].size());
        for (const auto& [relative, file] : files_[d]) candidates.push_back({&relative, &file});
        // As DesktopEntryIndex::load orders them: by id, then files of one id
        // as findApplicationEntry tries them (the last difference decides).
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.file->id != b.file->id) return a.file->id < b.file->id;
            // Comparing from the end makes the last difference decide, and '-' sorts before '/'.
            // For the id "a-b-c", "a-b-c.desktop" comes first, then "a/b-c.desktop", then
            // "a-b/c.desktop".
            return std::lexicographical_compare(a.relative->rbegin(), a.relative->rend(), b.relative->rbegin(),
                                                b.relative->rend());
        });
        for (const Candidate& candidate : candidates) {
            // The id is claimed before the entry is checked; the other way round, a Hidden or
            // broken file would no longer mask later ones.
            if (!seen.insert(candidate.file->id).second) continue;
            if (!candidate.file->entry) continue;
            DesktopEntry entry = *candidate.file->entry;
            if (d < applicationsDirs.size()) entry.path = applicationsDirs[d] / *candidate.relative;
            found.push_back(std::move(entry));
        }
    }
    return DesktopEntryIndex(std::move(found));
}

std::size_t DesktopEntryIndexState::fileCount() const {
    std::size_t count = 0;
    for (const auto& files : files_) count += files.size();
    return count;
}

// --- Scanner -----------------------------------------------------------------

DesktopEntryScanner::DesktopEntryScanner(std::vector<std::filesystem::path> dataDirs, std::string locale)
    : dataDirs_(std::move(dataDirs)),
      state_(dataDirs_.size(), std::move(locale)),
      folders_(dataDirs_.size()),
      stamps_(dataDirs_.size()) {
    // rescan compares paths by their text and normalises its argument too, so "/usr/./share" and
    // "/usr/share" meet.
    for (std::filesystem::path& dir : dataDirs_) dir = dir.lexically_normal();
    for (const std::filesystem::path& dir : dataDirs_) applicationsDirs_.push_back(dir / "applications");
}

void DesktopEntryScanner::scanAll() {
    for (std::size_t d = 0; d < dataDirs_.size(); ++d) {
        if (cancelled()) return;
        syncFolder(d, "", true);
    }
}

// Reads again what a changed folder may affect and returns whether a new index or watch list is
// due. The loop goes on after a match, since one folder can matter to several data dirs.
bool DesktopEntryScanner::rescan(const std::filesystem::path& folder) {
    const std::filesystem::path normal = folder.lexically_normal();
    bool changed = false;
    for (std::size_t d = 0; d < dataDirs_.size(); ++d) {
        if (normal == dataDirs_[d]) {
            // Something in the data dir changed; only its applications folder
            // appearing or going matters.
            std::error_code error;
            const bool exists = std::filesystem::is_directory(applicationsDirs_[d], error);
            const bool known = folders_[d].contains("");
            if (exists && !known) changed |= syncFolder(d, "", true);
            if (!exists && known) changed |= forgetFolder(d, "");
            continue;
        }
        const std::filesystem::path relative = normal.lexically_relative(applicationsDirs_[d]);
        // Below "/usr/share/applications", the folder "kde" gives "kde" and the applications
        // folder itself ".", while "/usr/share/icons" gives "../icons" and is skipped.
        if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") continue;
        const std::string folderName = relative == "." ? std::string() : relative.generic_string();
        changed |= syncFolder(d, folderName, false);
    }
    return changed;
}

// Brings the records of one folder in line with the disk. With `whole` its known subfolders are
// read too; without it only subfolders not seen before are, as known ones are watched themselves.
// Returns true when files or the set of folders changed. Cancelling stops it midway, with the
// records partly updated.
bool DesktopEntryScanner::syncFolder(std::size_t dataDir, const std::string& relativeFolder, bool whole) {
    bool changed = false;
    // A queue, not recursion: a deep tree cannot exhaust the stack.
    std::deque<std::pair<std::string, bool>> queue{{relativeFolder, whole}};
    while (!queue.empty() && !cancelled()) {
        const auto [folder, readWhole] = queue.front();
        queue.pop_front();
        const std::filesystem::path path =
            folder.empty() ? applicationsDirs_[dataDir] : applicationsDirs_[dataDir] / folder;

        std::error_code error;
        // Denied permission gives an empty listing, not an error: the folder stays known while its
        // files drop out.
        std::filesystem::directory_iterator it(path, std::filesystem::directory_options::skip_permission_denied, error);
        if (error) {
            changed |= forgetFolder(dataDir, folder);
            continue;
        }
        // A new folder is news too: it has to be watched.
        changed |= folders_[dataDir].insert(folder).second;
        std::set<std::string> files;
        std::set<std::string> subfolders;
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (cancelled()) return changed;
            const std::string name = it->path().filename().string();
            const std::string child = join(folder, name);
            std::error_code statError;
            // Links to folders are not followed, as the full read does not.
            if (it->symlink_status(statError).type() == std::filesystem::file_type::directory) {
                subfolders.insert(child);
                if (readWhole || !folders_[dataDir].contains(child)) queue.emplace_back(child, true);
                continue;
            }
            // is_regular_file follows links, unlike the folder test above, so a link to an entry
            // file counts.
            if (!isEntryName(name) || !it->is_regular_file(statError)) continue;
            files.insert(child);
            // Taken before the text is read: if the file changes in between, the older stamp is
            // kept, differs at the next scan, and the file is read again.
            const std::optional<DesktopFileStamp> stamp = stampOf(it->path());
            auto& stamps = stamps_[dataDir];
            const auto known = stamps.find(child);
            if (stamp && known != stamps.end() && known->second == *stamp) continue;
            DesktopFileChange change{dataDir, child, true, readDesktopEntryText(it->path())};
            changed |= state_.apply(change);
            if (stamp) stamps.insert_or_assign(child, *stamp);
            else stamps.erase(child);
        }
        // Files of this folder that are gone.
        auto& stamps = stamps_[dataDir];
        // Collected first, because erasing from stamps inside the loop over it would invalidate
        // the iterator.
        std::vector<std::string> gone;
        for (const auto& [file, stamp] : stamps) {
            // Only direct children are compared, as `files` lists this folder alone; deeper files
            // would wrongly look gone.
            if (isDirectChild(file, folder) && !files.contains(file)) gone.push_back(file);
        }
        for (const std::string& file : gone) {
            stamps.erase(file);
            changed |= state_.apply(DesktopFileChange{dataDir, file, false, std::nullopt});
        }
        // An unreadable file has no stamp but still owns its id: it is in the state.
        std::vector<std::string> vanished;
        for (const std::string& known : folders_[dataDir]) {
            if (isDirectChild(known, folder) && !subfolders.contains(known)) vanished.push_back(known);
        }
        // Takes everything nested in the vanished folder along, since those deeper folders are not
        // listed here.
        for (const std::string& known : vanished) changed |= forgetFolder(dataDir, known);
    }
    return changed;
}

bool DesktopEntryScanner::forgetFolder(std::size_t dataDir, const std::string& relativeFolder) {
    const std::size_t folders = std::erase_if(folders_[dataDir], [&](const std::string& folder) {
        return folder == relativeFolder || isBelow(folder, relativeFolder);
    });
    // The stamps have to go with the entries. Otherwise a folder that comes back with unchanged
    // files would have them skipped as known, and their entries would stay missing.
    std::erase_if(stamps_[dataDir], [&](const auto& item) { return isBelow(item.first, relativeFolder); });
    const bool entries = state_.removeFolder(dataDir, relativeFolder);
    // A folder that held no entries still counts, because the watch list has to lose it.
    return entries || folders > 0;
}

DesktopEntryIndex DesktopEntryScanner::index() const { return state_.index(applicationsDirs_); }

std::vector<std::filesystem::path> DesktopEntryScanner::watchedFolders() const {
    std::vector<std::filesystem::path> folders;
    for (std::size_t d = 0; d < dataDirs_.size(); ++d) {
        std::error_code error;
        // The data dir itself is listed so that an applications folder created in it later is
        // noticed.
        if (std::filesystem::is_directory(dataDirs_[d], error)) folders.push_back(dataDirs_[d]);
        for (const std::string& folder : folders_[d]) {
            folders.push_back(folder.empty() ? applicationsDirs_[d] : applicationsDirs_[d] / folder);
        }
    }
    return folders;
}

// --- Worker ------------------------------------------------------------------

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

// Drops the tasks still waiting, lets a running one finish, and joins. It must not run on the
// worker's own thread, which cannot join itself.
SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialWorker::run() {
    for (;;) {
        // Declared inside the loop, so a finished task and what it captured are released before
        // the next wait.
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The condition is checked before sleeping, so a task posted before the thread got
            // here is not missed.
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so other threads can post meanwhile and the task may post too.
        task();
    }
}

// --- Indexer -----------------------------------------------------------------

struct DesktopEntryIndexer::Shared {
    Shared(std::vector<std::filesystem::path> dataDirs, std::string locale)
        : scanner(std::move(dataDirs), std::move(locale)) {
        scanner.setCancelled(&cancelled);
    }
    // Background only.
    DesktopEntryScanner scanner;
    // Set by the indexer's destructor and read by the scanner on the background thread, hence
    // atomic.
    std::atomic<bool> cancelled{false};
    // Both threads, under the mutex.
    std::mutex mutex;
    // A set, so repeated reports of one folder lead to a single rescan.
    std::set<std::filesystem::path> pending;
    // True from the posting of a rescan task until that task takes the pending folders.
    bool scheduled = false;
};

DesktopEntryIndexer::DesktopEntryIndexer(std::vector<std::filesystem::path> dataDirs, std::string locale,
                                         Executor background, Executor foreground, Published published)
    : shared_(std::make_shared<Shared>(std::move(dataDirs), std::move(locale))),
      background_(std::move(background)),
      foreground_(std::move(foreground)),
      published_(std::move(published)),
      self_(std::make_shared<DesktopEntryIndexer*>(this)) {
    // Held by shared_ptr because std::function needs a copyable task and a promise can only be
    // moved.
    auto promise = std::make_shared<std::promise<Snapshot>>();
    first_ = promise->get_future().share();
    // The task owns a share of Shared and only a weak link to the indexer, so it can outlast the
    // indexer.
    background_([shared = shared_, promise, foreground = foreground_,
                 weak = std::weak_ptr<DesktopEntryIndexer*>(self_)] {
        shared->scanner.scanAll();
        auto snapshot = std::make_shared<const DesktopEntryIndex>(shared->scanner.index());
        std::vector<std::filesystem::path> folders = shared->scanner.watchedFolders();
        // Set before the foreground hand-over, so current() can wait on the foreground thread
        // without needing its event loop to run.
        promise->set_value(snapshot);
        foreground([weak, snapshot, folders = std::move(folders)] {
            // The link expires with self_. Hand-over and destruction must both happen on the
            // foreground thread, so the indexer cannot go between this check and its use.
            if (const auto self = weak.lock()) {
                (*self)->current_ = snapshot;
                if ((*self)->published_) (*self)->published_(snapshot, folders);
            }
        });
    });
}

// Only asks the scan to stop and does not wait for it; the running task keeps Shared alive.
DesktopEntryIndexer::~DesktopEntryIndexer() { shared_->cancelled = true; }

DesktopEntryIndexer::Snapshot DesktopEntryIndexer::current() {
    // Blocks only while nothing has been handed over; the queued first hand-over later stores the
    // same snapshot again.
    if (!current_) current_ = first_.get();
    return current_;
}

// Merges bursts: while a posted task has not yet taken the pending folders, further calls only add
// to them. Three reports before it starts cost one task.
void DesktopEntryIndexer::foldersChanged(const std::vector<std::filesystem::path>& folders) {
    bool schedule = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->pending.insert(folders.begin(), folders.end());
        schedule = !shared_->scheduled;
        shared_->scheduled = true;
    }
    if (!schedule) return;
    background_([shared = shared_, foreground = foreground_, weak = std::weak_ptr<DesktopEntryIndexer*>(self_)] {
        std::set<std::filesystem::path> taken;
        {
            const std::lock_guard lock(shared->mutex);
            taken.swap(shared->pending);
            // Cleared under the same lock as the swap. A folder reported after it therefore posts
            // a new task instead of waiting unseen.
            shared->scheduled = false;
        }
        bool changed = false;
        for (const std::filesystem::path& folder : taken) changed |= shared->scanner.rescan(folder);
        // After cancelling, the scan may have stopped midway, so its partial result is not
        // published.
        if (!changed || shared->cancelled) return;
        auto snapshot = std::make_shared<const DesktopEntryIndex>(shared->scanner.index());
        std::vector<std::filesystem::path> watched = shared->scanner.watchedFolders();
        foreground([weak, snapshot, watched = std::move(watched)] {
            if (const auto self = weak.lock()) {
                (*self)->current_ = snapshot;
                if ((*self)->published_) (*self)->published_(snapshot, watched);
            }
        });
    });
}

} // namespace rovelin
