#pragma once

// Who a window belongs to: desktop entries (the installed applications) and
// the matching of a window's identity against them. Reading the entry files
// is kept apart from the parsing and matching, which are pure.

#include <rovelin/Platform.h>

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
    std::filesystem::path path;
};

// The [Desktop Entry] group of a .desktop file. Nothing when the group is
// missing or has no Name. `locale` is a POSIX locale ("de_CH.UTF-8@euro").
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view locale);

// The keys to try for a localised value, best first: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang. Empty for "C", "POSIX" and "".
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

// The same from this process's environment.
std::vector<std::filesystem::path> xdgDataDirsFromEnvironment();
// LC_ALL, else LC_MESSAGES, else LANG; empty when none is set.
std::string messagesLocaleFromEnvironment();

// The application entries found under <dataDir>/applications, the first
// data dir holding an id winning (a Hidden entry there masks the id).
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

// A DesktopEntryIndex that is read again when one of its folders changed.
class DesktopEntryCatalog {
public:
    DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs, std::string locale);
    // The index, read again first when an applications folder was changed,
    // added or removed since the last read.
    const DesktopEntryIndex& current();

private:
    bool isStale() const;

    std::vector<std::filesystem::path> dataDirs_;
    std::string locale_;
    std::optional<DesktopEntryIndex> index_;
};

} // namespace rovelin
