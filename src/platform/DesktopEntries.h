#pragma once

// Desktop entries (the installed applications): who a window belongs to, and
// the identifier and name of an application the user picks in the settings
// window. Both use these same rules, so an excluded identifier is the one the
// workspace reports. Reading the entry files is kept apart from the parsing
// and matching, which are pure. The standard library only.

#include <rovelin/Platform.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rovelin {

// One installed application.
struct DesktopEntry {
    // Desktop-file id without ".desktop": the path below applications/ with
    // '/' turned into '-' ("org.gnome.Nautilus", "kde-konsole").
    std::string id;
    // Name, in the best-matching language of the locale.
    std::string name;
    // StartupWMClass; empty when the entry has none.
    std::string startupWMClass;
    // NoDisplay: installed, but not shown in menus.
    bool noDisplay = false;
    // Hidden: the entry counts as deleted and masks entries of the same id.
    bool hidden = false;
    // Type is "Application".
    bool isApplication = false;
    // Icon: a theme icon name or an absolute file; empty when none.
    std::string icon;
    // OnlyShowIn / NotShowIn: desktops (XDG_CURRENT_DESKTOP names) whose
    // menus show or leave out the entry.
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;
    std::filesystem::path path;
    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The [Desktop Entry] group of a .desktop file. `locale` is a POSIX locale
// ("de_CH.UTF-8@euro"). Nothing when the file is malformed as the desktops
// read it: the first group is not [Desktop Entry], a key comes before it, or
// a line of the group is neither a comment nor key=value with a valid key
// (A-Z, a-z, 0-9, '-', then an optional non-empty [locale]). Nothing too
// when the group has no non-empty Name. Later groups are not read.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view locale);

// An installed application, as both the index and the exclusions see it:
// Type=Application with a Name, not Hidden (a hidden entry counts as deleted).
// NoDisplay entries count: they are installed, only left out of menus.
bool isApplicationEntry(const DesktopEntry& entry);

// Whether the desktops' menus show the entry: not NoDisplay, and not left
// out by OnlyShowIn / NotShowIn for the current desktops (the names in
// XDG_CURRENT_DESKTOP; none known: OnlyShowIn entries are left out).
bool shownInMenus(const DesktopEntry& entry, const std::vector<std::string>& currentDesktops);
// XDG_CURRENT_DESKTOP split at ':' ("ubuntu:GNOME").
std::vector<std::string> currentDesktops(std::string_view xdgCurrentDesktop);
std::vector<std::string> currentDesktopsFromEnvironment();

// The keys to try for a localised value, best first: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang. Empty for "C", "POSIX" (with any
// encoding or modifier) and "". An empty localised value counts as missing.
std::vector<std::string> localeCandidates(std::string_view locale);

// The desktop-file id of a file below an applications/ folder, or nothing
// when the path does not lie below it or does not end in ".desktop".
std::optional<std::string> desktopEntryId(const std::filesystem::path& applicationsDir,
                                          const std::filesystem::path& file);

// The XDG data directories, most important first: $XDG_DATA_HOME (else
// ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
// Relative entries are ignored, as the base-directory rules ask.
std::vector<std::filesystem::path> xdgDataDirs(std::string_view home, std::string_view dataHome,
                                               std::string_view dataDirs);

// The desktop-file id of a file the user chose: relative to the first
// <dataDir>/applications that holds it (as desktopEntryId); for a file
// outside those folders, its file name less ".desktop". Nothing when the name
// does not end in ".desktop" or nothing is left. `file` is absolute and
// normal (no "." or ".." parts).
std::optional<std::string> desktopEntryIdForFile(const std::filesystem::path& file,
                                                 const std::vector<std::filesystem::path>& dataDirs);

// Paths relative to an applications folder where the entry with this id may
// lie: the id itself first, then the forms with some of its '-' taken as
// folder separators (only for ids with at most `maxSplitDashes` dashes, as
// the forms double with each dash). No form has an empty, "." or ".." folder.
std::vector<std::string> entryPathCandidates(std::string_view id, int maxSplitDashes = 6);

// The data dirs where applications are installed: xdgDataDirs, then the
// Flatpak exports (the user's, then the system's) when the session's
// XDG_DATA_DIRS lacks them, as it does where Flatpak's profile script did not
// run; last, so that they never shadow an entry of the others.
std::vector<std::filesystem::path> applicationDataDirs(std::string_view home, std::string_view dataHome,
                                                       std::string_view dataDirs);

// applicationDataDirs from this process's environment.
std::vector<std::filesystem::path> xdgDataDirsFromEnvironment();
// The locale of messages as the C library picks it: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty; else empty.
std::string messagesLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang);
std::string messagesLocaleFromEnvironment();

// --- Reading ----------------------------------------------------------------

// Real entries are a few KiB; anything larger is not read.
inline constexpr std::size_t maxDesktopEntryBytes = std::size_t{1} << 20;

// The text of a desktop file. Nothing when it is not a regular file (a FIFO
// or device is never opened for reading, so nothing blocks), cannot be read,
// or is larger than maxDesktopEntryBytes.
std::optional<std::string> readDesktopEntryText(const std::filesystem::path& file);

// The identifier to exclude for a file the user chose: its desktop-file id
// (desktopEntryIdForFile) when the file is a valid application entry, else
// nothing. A relative path counts from the working directory.
std::optional<std::string> applicationIdForFile(const std::filesystem::path& file,
                                                const std::vector<std::filesystem::path>& dataDirs);

// The application entry with this id, looked up without reading whole
// folders: through the data dirs in order, each candidate path of
// entryPathCandidates below <dataDir>/applications. The first regular file
// found owns the id, valid or not, as in the index. Ids holding '/' or NUL
// find nothing, so a lookup never leaves the applications folders.
std::optional<DesktopEntry> findApplicationEntry(std::string_view id,
                                                 const std::vector<std::filesystem::path>& dataDirs,
                                                 std::string_view locale);

// The name shown for an identifier: its entry's Name in the locale, else the
// identifier itself.
std::string applicationDisplayName(std::string_view id, const std::vector<std::filesystem::path>& dataDirs,
                                   std::string_view locale);

// The application entries (isApplicationEntry) found under
// <dataDir>/applications, the first data dir holding an id as a regular file
// winning (a Hidden or broken entry there masks the id).
class DesktopEntryIndex {
public:
    DesktopEntryIndex() = default;
    // Entries in order of precedence; later duplicates of an id are ignored.
    explicit DesktopEntryIndex(std::vector<DesktopEntry> entries);

    static DesktopEntryIndex load(const std::vector<std::filesystem::path>& dataDirs, std::string_view locale);

    const DesktopEntry* find(std::string_view id) const;
    const std::vector<DesktopEntry>& entries() const { return entries_; }

    // Modification times of every folder read, to tell when to read again.
    const std::map<std::filesystem::path, std::filesystem::file_time_type>& folders() const { return folders_; }

private:
    std::vector<DesktopEntry> entries_;
    std::map<std::filesystem::path, std::filesystem::file_time_type> folders_;
};

// A window's own account of its application.
struct WindowIdentity {
    // _GTK_APPLICATION_ID; empty when not set.
    std::string gtkApplicationId;
    // The two halves of WM_CLASS; empty when not set.
    std::string wmInstance;
    std::string wmClass;
    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

// WM_CLASS as stored: instance and class, each ending in a NUL.
void parseWmClass(std::string_view property, WindowIdentity& identity);

// The entry a window of this WM_CLASS belongs to, or none. In order, the first
// entry (in precedence order) that matches wins:
//   StartupWMClass equals the class, then the instance;
//   the id equals the class, then the instance;
//   the same ignoring case;
//   the last dot-separated part of a reverse-DNS id equals the class, then
//   the instance, ignoring case ("org.mozilla.firefox" for "firefox").
const DesktopEntry* matchWindowClass(std::span<const DesktopEntry> entries, std::string_view instance,
                                     std::string_view windowClass);

// The running application behind a window: the GTK application id when the
// window carries one, else the entry WM_CLASS matches; the entry's Name as
// its name. Without an entry there is no identifier, and the name is the
// WM_CLASS class (or instance).
RunningApplication applicationForWindow(const WindowIdentity& window, const DesktopEntryIndex& index);

// The index kept up to date in the background: DesktopEntryCatalog.h.

} // namespace rovelin
