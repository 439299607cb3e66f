/*
 * Finds and reads desktop entry files and matches windows to the applications they describe. The
 * environment gives an ordered list of data folders; files below their "applications" folders are
 * read with a size limit, parsed, and given an id made from their relative path. Earlier folders
 * win over later ones, both when one id is looked up and when the whole index is loaded. The index
 * keeps its entries in a fixed order, and window matching takes the first entry that fits, so that
 * order decides ties. Failures come back as empty results, and a broken file that owns an id still
 * hides later files with it.
 */
#include "DesktopEntries.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rovelin {
namespace {

std::string_view trim(std::string_view s) {
    // The carriage return is in the set so that files with CRLF line ends parse like others; the
    // newline is already gone when a line gets here.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Values of string type may hold \s, \n, \t, \r and \\.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // An unknown escape keeps both characters: "\x" stays "\x".
        default:
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

// ASCII only and independent of the process locale, so matching gives the same answer under any
// language setting.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Name or Name[locale]: A-Z, a-z, 0-9 and '-', then an optional non-empty locale.
bool isValidKey(std::string_view key) {
    if (key.ends_with(']')) {
        const auto open = key.find('[');
        // "Name[]" has its bracket at 4 and a size of 6, so the empty locale is refused; a ']'
        // without any '[' is refused too. The text between the brackets is not checked further.
        if (open == std::string_view::npos || open + 2 == key.size()) return false;
        key = key.substr(0, open);
    }
    return !key.empty() && std::all_of(key.begin(), key.end(), isKeyCharacter);
}

constexpr std::string_view desktopSuffix = ".desktop";

// The id a file name gives ("tool.desktop" gives "tool"); nothing for other names.
std::optional<std::string> idFromName(std::string name) {
    // The "<=" also refuses a file named just ".desktop", which would give an empty id.
    if (name.size() <= desktopSuffix.size() || !name.ends_with(desktopSuffix)) return std::nullopt;
    name.resize(name.size() - desktopSuffix.size());
    return name;
}

// Owns the descriptor and closes it on every way out of the reader. It cannot be copied, as two
// owners would close the same number twice. A negative value from a failed open is held but not
// closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A list value: items ending in ';' (the last one may lack it); empty items dropped.
std::vector<std::string> splitList(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const auto semicolon = value.find(';');
        // Without a semicolon the count is npos, and substr then takes the whole rest: "A;;B"
        // gives "A" and "B".
        const std::string_view item = value.substr(0, semicolon);
        if (!item.empty()) items.emplace_back(item);
        if (semicolon == std::string_view::npos) break;
        value.remove_prefix(semicolon + 1);
    }
    return items;
}

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// Builds the locale suffixes to try, the most specific first: "sr_RS.UTF-8@latin" gives
// "sr_RS@latin", "sr_RS", "sr@latin" and "sr". The encoding takes no part in the result.
std::vector<std::string> localeCandidates(std::string_view locale) {
    std::string_view modifier;
    // The modifier comes off before the encoding is cut: it stands behind the dot and would be
    // lost with it.
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale;
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    // These locales ask for no translation; with no candidates the caller stays with the plain
    // Name.
    if (lang.empty() || lang == "C" || lang == "POSIX") return {};

    std::vector<std::string> keys;
    const std::string langCountry = country.empty() ? std::string() : std::string(lang) + "_" + std::string(country);
    if (!country.empty() && !modifier.empty()) keys.push_back(langCountry + "@" + std::string(modifier));
    if (!country.empty()) keys.push_back(langCountry);
    if (!modifier.empty()) keys.push_back(std::string(lang) + "@" + std::string(modifier));
    keys.emplace_back(lang);
    return keys;
}

// Reads the first group of the file into a map and builds the entry from it. One malformed line in
// that group rejects the whole text, as does a first group of another name; whatever follows the
// next group header is not looked at. The id is taken as given, and the path is left for the
// caller to fill in.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view locale) {
    // The transparent comparison lets the lookups below use a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> values;
    bool sawEntryGroup = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') return std::nullopt;
            // Later groups (desktop actions and the like) are not needed.
            if (sawEntryGroup) break;
            if (line != "[Desktop Entry]") return std::nullopt;
            sawEntryGroup = true;
            continue;
        }
        // A key before the first group: not a desktop entry.
        if (!sawEntryGroup) return std::nullopt;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = trim(line.substr(0, equals));
        if (!isValidKey(key)) return std::nullopt;
        // A key may appear once; the first one stands.
        values.emplace(std::string(key), unescape(trim(line.substr(equals + 1))));
    }
    if (!sawEntryGroup) return std::nullopt;

    // Points into the map, which is not changed any more from here on, so the pointers hold until
    // the function returns.
    const auto value = [&](std::string_view key) -> const std::string* {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    };
    const std::string* name = value("Name");
    // The plain Name is required even where a localized one exists.
    if (!name || name->empty()) return std::nullopt;
    for (const std::string& candidate : localeCandidates(locale)) {
        const std::string* localized = value("Name[" + candidate + "]");
        // An empty translation is passed over, and the search goes on to the next, less specific
        // locale.
        if (localized && !localized->empty()) {
            name = localized;
            break;
        }
    }

    DesktopEntry entry;
    entry.id = std::move(id);
    entry.name = *name;
    if (const std::string* wmClass = value("StartupWMClass")) entry.startupWMClass = *wmClass;
    // Only the exact text "true" sets a flag; a missing key, "True" or "1" leaves it false.
    entry.noDisplay = value("NoDisplay") && *value("NoDisplay") == "true";
    entry.hidden = value("Hidden") && *value("Hidden") == "true";
    entry.isApplication = value("Type") && *value("Type") == "Application";
    if (const std::string* icon = value("Icon")) entry.icon = *icon;
    if (const std::string* only = value("OnlyShowIn")) entry.onlyShowIn = splitList(*only);
    if (const std::string* not_ = value("NotShowIn")) entry.notShowIn = splitList(*not_);
    return entry;
}

// With desktops "ubuntu" and "GNOME", OnlyShowIn of "GNOME" shows the entry and NotShowIn of
// "GNOME" hides it. An entry that names the desktop in both lists is hidden, since NotShowIn has
// the last word. With no known desktop, a non-empty OnlyShowIn hides the entry.
bool shownInMenus(const DesktopEntry& entry, const std::vector<std::string>& desktops) {
    if (entry.noDisplay) return false;
    const auto listed = [&desktops](const std::vector<std::string>& list) {
        return std::any_of(desktops.begin(), desktops.end(), [&list](const std::string& desktop) {
            return std::find(list.begin(), list.end(), desktop) != list.end();
        });
    };
    if (!entry.onlyShowIn.empty() && !listed(entry.onlyShowIn)) return false;
    return !listed(entry.notShowIn);
}

// Splits at colons and drops empty names, keeping the order: "ubuntu:GNOME" gives "ubuntu" and
// "GNOME".
std::vector<std::string> currentDesktops(std::string_view xdgCurrentDesktop) {
    std::vector<std::string> desktops;
    while (!xdgCurrentDesktop.empty()) {
        const auto colon = xdgCurrentDesktop.find(':');
        const std::string_view name = xdgCurrentDesktop.substr(0, colon);
        if (!name.empty()) desktops.emplace_back(name);
        if (colon == std::string_view::npos) break;
        xdgCurrentDesktop.remove_prefix(colon + 1);
    }
    return desktops;
}

std::vector<std::string> currentDesktopsFromEnvironment() { return currentDesktops(environment("XDG_CURRENT_DESKTOP")); }

// NoDisplay plays no part: an entry kept out of the menus can still be the application behind a
// window.
bool isApplicationEntry(const DesktopEntry& entry) {
    return entry.isApplication && !entry.hidden && !entry.name.empty();
}

// Joins the path below the applications folder with dashes: "kde/a.desktop" gives "kde-a". The
// work is purely on the text of the paths, so no link is followed and the file need not exist.
std::optional<std::string> desktopEntryId(const std::filesystem::path& applicationsDir,
                                          const std::filesystem::path& file) {
    const std::filesystem::path relative = file.lexically_relative(applicationsDir);
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    std::string id;
    for (const std::filesystem::path& part : relative) {
        const std::string piece = part.string();
        // A ".." means the file lies outside the folder, and "." that it is the folder itself.
        if (piece == ".." || piece == "." || piece.empty()) return std::nullopt;
        if (!id.empty()) id += '-';
        id += piece;
    }
    return idFromName(std::move(id));
}

// The first data folder that contains the file decides its id. A file outside them all gets one
// from its name alone, so "/tmp/kde/a.desktop" gives "a". The comparison is lexical and normalizes
// the data folders only, so the file should come in absolute and normalized, as
// applicationIdForFile passes it.
std::optional<std::string> desktopEntryIdForFile(const std::filesystem::path& file,
                                                 const std::vector<std::filesystem::path>& dataDirs) {
    for (const std::filesystem::path& dataDir : dataDirs) {
        const std::filesystem::path applications = (dataDir / "applications").lexically_normal();
        const std::filesystem::path relative = file.lexically_relative(applications);
        // Below this folder: its id, or none when the name is no entry's.
        if (!relative.empty() && !relative.is_absolute() && *relative.begin() != "..") {
            return desktopEntryId(applications, file);
        }
    }
    return idFromName(file.filename().string());
}

// Undoes the joining in desktopEntryId, which cannot be reversed exactly because a dash may have
// been a slash. The plain file name comes first, then the variants with slashes: "kde-a" gives
// "kde-a.desktop" and "kde/a.desktop".
std::vector<std::string> entryPathCandidates(std::string_view id, int maxSplitDashes) {
    std::vector<std::string> out{std::string(id) + std::string(desktopSuffix)};
    std::vector<std::size_t> dashes;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (id[i] == '-') dashes.push_back(i);
    }
    // The number of variants doubles with each dash, so an id with more dashes than allowed gets
    // the plain name only. The limit of 32 keeps the shift below within the width of the mask,
    // even if a caller allows more.
    if (dashes.empty() || maxSplitDashes < 0 || dashes.size() > static_cast<std::size_t>(maxSplitDashes) ||
        dashes.size() >= 32) {
        return out;
    }
    const std::uint32_t combinations = std::uint32_t{1} << dashes.size();
    // Bit 0 stands for the first dash. For "a-b-c" the masks 1, 2 and 3 give "a/b-c", "a-b/c" and
    // "a/b/c"; the sort in DesktopEntryIndex::load relies on this order.
    for (std::uint32_t mask = 1; mask < combinations; ++mask) {
        std::string path(id);
        for (std::size_t bit = 0; bit < dashes.size(); ++bit) {
            if (mask & (std::uint32_t{1} << bit)) path[dashes[bit]] = '/';
        }
        // Every folder needs a name, and none may lead out of the applications folder.
        bool plainFolders = true;
        std::string_view rest = path;
        for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
            const std::string_view folder = rest.substr(0, slash);
            if (folder.empty() || folder == "." || folder == "..") plainFolders = false;
            rest.remove_prefix(slash + 1);
        }
        // An empty rest comes from a dash at the end: "tool-" would become "tool/", a folder
        // without a file name.
        if (!plainFolders || rest.empty()) continue;
        out.push_back(path + std::string(desktopSuffix));
    }
    return out;
}

// Lists the data folders in order of precedence: the user's own first, then the system ones.
// Relative paths are ignored, and a folder named twice keeps its first place.
std::vector<std::filesystem::path> xdgDataDirs(std::string_view home, std::string_view dataHome,
                                               std::string_view dataDirs) {
    std::vector<std::filesystem::path> dirs;
    const auto add = [&dirs](std::string_view dir) {
        // Normalizing keeps a trailing slash, so without this "/usr/share/" and "/usr/share" would
        // count as two folders. A lone "/" is left alone.
        while (dir.size() > 1 && dir.back() == '/')
            dir.remove_suffix(1);
        std::filesystem::path path(dir);
        if (dir.empty() || !path.is_absolute()) return;
        path = path.lexically_normal();
        if (std::find(dirs.begin(), dirs.end(), path) == dirs.end()) dirs.push_back(path);
    };
    // A relative data home is treated like an unset one and falls back to the folder below home.
    if (!dataHome.empty() && std::filesystem::path(dataHome).is_absolute()) {
        add(dataHome);
    } else if (!home.empty()) {
        add((std::filesystem::path(home) / ".local/share").string());
    }
    bool anySystemDir = false;
    while (!dataDirs.empty()) {
        const auto colon = dataDirs.find(':');
        const std::string_view dir = dataDirs.substr(0, colon);
        dataDirs = colon == std::string_view::npos ? std::string_view() : dataDirs.substr(colon + 1);
        if (std::filesystem::path(dir).is_absolute()) anySystemDir = true;
        add(dir);
    }
    // The defaults step in when the list holds no absolute path at all, not just when it is empty.
    if (!anySystemDir) {
        add("/usr/local/share");
        add("/usr/share");
    }
    return dirs;
}

// Adds the Flatpak export folders behind the others, so their entries give way to those of the
// same id found earlier. Where the environment already lists them, they keep the place it gave
// them.
std::vector<std::filesystem::path> applicationDataDirs(std::string_view home, std::string_view dataHome,
                                                       std::string_view dataDirs) {
    std::vector<std::filesystem::path> dirs = xdgDataDirs(home, dataHome, dataDirs);
    std::vector<std::filesystem::path> exports;
    if (!home.empty() && std::filesystem::path(home).is_absolute()) {
        exports.push_back((std::filesystem::path(home) / ".local/share/flatpak/exports/share").lexically_normal());
    }
    exports.emplace_back("/var/lib/flatpak/exports/share");
    for (const std::filesystem::path& dir : exports) {
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    return dirs;
}

std::vector<std::filesystem::path> xdgDataDirsFromEnvironment() {
    return applicationDataDirs(environment("HOME"), environment("XDG_DATA_HOME"), environment("XDG_DATA_DIRS"));
}

// The first non-empty value wins, so LC_ALL overrides LC_MESSAGES, which overrides LANG.
std::string messagesLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang) {
    for (const std::string_view value : {lcAll, lcMessages, lang}) {
        if (!value.empty()) return std::string(value);
    }
    return {};
}

std::string messagesLocaleFromEnvironment() {
    return messagesLocale(environment("LC_ALL"), environment("LC_MESSAGES"), environment("LANG"));
}

// Returns the whole file or nothing, never a part of it: a read error, anything but a regular
// file, or a size above the limit gives nothing.
std::optional<std::string> readDesktopEntryText(const std::filesystem::path& file) {
    // Checked before opening too: opening a device may do something by itself.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // Non-blocking, and checked again on the open file: a FIFO swapped in
    // meanwhile must not hang the reader waiting for a writer.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    // Asks about the open file, not the path, which may name something else by now.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Spares reading a file already known to be too large; the loop below enforces the limit again
    // for one that grows.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxDesktopEntryBytes) return std::nullopt;

    std::string text;
    char buffer[16384];
    // Read to the end, however the file changed since fstat: one byte more
    // than allowed tells an oversized file from one at the limit.
    while (text.size() <= maxDesktopEntryBytes) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // The end of the file is the only successful way out, and it is reached only with the text
        // within the limit.
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

// Gives the id of a file the caller names, provided it holds a valid application entry. The path
// is made absolute and normalized first, because desktopEntryIdForFile compares it with the data
// folders as text.
std::optional<std::string> applicationIdForFile(const std::filesystem::path& file,
                                                const std::vector<std::filesystem::path>& dataDirs) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (error || file.empty()) return std::nullopt;
    const std::optional<std::string> text = readDesktopEntryText(absolute);
    if (!text) return std::nullopt;
    std::optional<std::string> id = desktopEntryIdForFile(absolute, dataDirs);
    if (!id) return std::nullopt;
    // The parse only checks the content, so it needs no locale.
    const std::optional<DesktopEntry> entry = parseDesktopEntry(*text, *id, "");
    if (!entry || !isApplicationEntry(*entry)) return std::nullopt;
    return id;
}

std::optional<DesktopEntry> findApplicationEntry(std::string_view id,
                                                 const std::vector<std::filesystem::path>& dataDirs,
                                                 std::string_view locale) {
    // The id becomes part of a path. One that starts with a slash would replace the applications
    // folder when joined to it, and a NUL would cut the path short at the system call.
    if (id.empty() || id.find('/') != std::string_view::npos || id.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::vector<std::string> candidates = entryPathCandidates(id);
    // Folders outside, spellings inside: any spelling of the id in an earlier data folder wins
    // over the plain file name in a later one.
    for (const std::filesystem::path& dataDir : dataDirs) {
        const std::filesystem::path applications = dataDir / "applications";
        for (const std::string& relative : candidates) {
            const std::filesystem::path file = applications / relative;
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) continue;
            // The first file with the id shadows the later ones, valid or not.
            const std::optional<std::string> text = readDesktopEntryText(file);
            // Gives up instead of trying the next folder, so a user's Hidden=true file removes the
            // system's application of the same id.
            if (!text) return std::nullopt;
            std::optional<DesktopEntry> entry = parseDesktopEntry(*text, std::string(id), locale);
            if (!entry || !isApplicationEntry(*entry)) return std::nullopt;
            entry->path = file;
            return entry;
        }
    }
    return std::nullopt;
}

std::string applicationDisplayName(std::string_view id, const std::vector<std::filesystem::path>& dataDirs,
                                   std::string_view locale) {
    const std::optional<DesktopEntry> entry = findApplicationEntry(id, dataDirs, locale);
    // Falls back to the id, so there is something to show even for an application that is not
    // installed.
    return entry ? entry->name : std::string(id);
}

// Keeps the first entry of each id and the order they came in, which decides ties in
// matchWindowClass.
DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries) {
    std::set<std::string, std::less<>> seen;
    for (DesktopEntry& entry : entries) {
        if (seen.insert(entry.id).second) entries_.push_back(std::move(entry));
    }
}

// Reads the data folders in order, and within each one goes through three steps: collect the
// files, sort them by id, then parse those whose id is still free. Folders that cannot be read are
// skipped, so a partial result is possible and no error is reported.
DesktopEntryIndex DesktopEntryIndex::load(const std::vector<std::filesystem::path>& dataDirs, std::string_view locale) {
    std::vector<DesktopEntry> found;
    std::set<std::string, std::less<>> seen;
    std::map<std::filesystem::path, std::filesystem::file_time_type> folders;
    for (const std::filesystem::path& dataDir : dataDirs) {
        const std::filesystem::path applications = dataDir / "applications";
        std::error_code error;
        if (!std::filesystem::is_directory(applications, error)) continue;
        // The folders' modification times, here and for subfolders below, end up in the index next
        // to the entries. They are taken before the files are read.
        folders[applications] = std::filesystem::last_write_time(applications, error);

        std::vector<std::filesystem::path> files;
        auto it = std::filesystem::recursive_directory_iterator(
            applications, std::filesystem::directory_options::skip_permission_denied, error);
        // An error while walking ends the walk for this data folder; the files found so far are
        // still used.
        for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code statError;
            if (it->is_directory(statError)) {
                folders[it->path()] = std::filesystem::last_write_time(it->path(), statError);
            } else if (it->path().extension() == ".desktop" && it->is_regular_file(statError)) {
                files.push_back(it->path());
            }
        }
        // A found file with the id it gives and its path below the applications folder, which is
        // used to order files of one id.
        struct Candidate {
            std::string id;
            std::string relative;
            std::filesystem::path file;
        };
        std::vector<Candidate> candidates;
        for (std::filesystem::path& file : files) {
            if (std::optional<std::string> id = desktopEntryId(applications, file)) {
                // A braced list is evaluated from left to right, so the relative path is worked
                // out before the file is moved from.
                candidates.push_back({std::move(*id), file.lexically_relative(applications).generic_string(),
                                      std::move(file)});
            }
        }
        // Directory order is arbitrary: by id, so that ties in matching
        // resolve the same way on every read. Files of one id ("kde-a.desktop",
        // "kde/a.desktop") resolve as findApplicationEntry tries them: the
        // last place where they differ decides, '-' before '/'.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.id != b.id) return a.id < b.id;
            // Compared from the end, "kde-a.desktop" and "kde/a.desktop" agree up to the
            // separator, where '-' (0x2d) sorts before '/' (0x2f).
            return std::lexicographical_compare(a.relative.rbegin(), a.relative.rend(), b.relative.rbegin(),
                                                b.relative.rend());
        });

        std::vector<DesktopEntry> fromThisDir;
        for (const Candidate& candidate : candidates) {
            // The first data dir that holds an id owns it, even when its entry is hidden or broken.
            if (!seen.insert(candidate.id).second) continue;
            const std::optional<std::string> text = readDesktopEntryText(candidate.file);
            // The id is already in the seen set, so a file that cannot be read still blocks the
            // later ones.
            if (!text) continue;
            std::optional<DesktopEntry> entry = parseDesktopEntry(*text, candidate.id, locale);
            if (!entry || !isApplicationEntry(*entry)) continue;
            entry->path = candidate.file;
            fromThisDir.push_back(std::move(*entry));
        }
        // The entries end up by data folder first and by id within it, not sorted by id over the
        // whole list.
        std::move(fromThisDir.begin(), fromThisDir.end(), std::back_inserter(found));
    }
    DesktopEntryIndex index(std::move(found));
    index.folders_ = std::move(folders);
    return index;
}

// An exact, case-sensitive search. The pointer leads into the index's own list, so it must not
// outlive the index.
const DesktopEntry* DesktopEntryIndex::find(std::string_view id) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [id](const DesktopEntry& entry) { return entry.id == id; });
    return found == entries_.end() ? nullptr : &*found;
}

// The property holds two strings that each end in a NUL: "tool\0Tool\0" gives the instance "tool"
// and the class "Tool". A missing last NUL does no harm, as the rest is then taken whole.
void parseWmClass(std::string_view property, WindowIdentity& identity) {
    const auto nul = property.find('\0');
    identity.wmInstance = std::string(property.substr(0, nul));
    if (nul == std::string_view::npos) {
        // Cleared so that a class from an earlier call does not stay beside the new instance.
        identity.wmClass.clear();
        return;
    }
    const std::string_view rest = property.substr(nul + 1);
    identity.wmClass = std::string(rest.substr(0, rest.find('\0')));
}

// Tries four rules from strict to loose: StartupWMClass, the exact id, the id ignoring case, and
// the last part of the id ignoring case. A rule goes through all entries for the class and then
// for the instance before the next one starts, so a loose match never beats a stricter one further
// down the list. The result points into the given entries.
const DesktopEntry* matchWindowClass(std::span<const DesktopEntry> entries, std::string_view instance,
                                     std::string_view windowClass) {
    const auto first = [&](auto&& matches) -> const DesktopEntry* {
        for (const DesktopEntry& entry : entries) {
            if (matches(entry)) return &entry;
        }
        return nullptr;
    };
    // "org.gnome.Nautilus" gives "Nautilus". An id without a dot gives nothing, since the rule
    // before has already compared it whole.
    const auto lastPart = [](std::string_view id) -> std::string_view {
        const auto dot = id.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : id.substr(dot + 1);
    };
    for (const std::string_view name : {windowClass, instance}) {
        // Without this, an empty name would equal the StartupWMClass of entries that set none, and
        // the first of them would match.
        if (name.empty()) continue;
        if (auto* e = first([&](const DesktopEntry& entry) { return entry.startupWMClass == name; })) return e;
    }
    for (const std::string_view name : {windowClass, instance}) {
        if (name.empty()) continue;
        if (auto* e = first([&](const DesktopEntry& entry) { return entry.id == name; })) return e;
    }
    for (const std::string_view name : {windowClass, instance}) {
        if (name.empty()) continue;
        if (auto* e = first([&](const DesktopEntry& entry) { return equalsIgnoringCase(entry.id, name); })) return e;
    }
    for (const std::string_view name : {windowClass, instance}) {
        if (name.empty()) continue;
        if (auto* e = first([&](const DesktopEntry& entry) {
                const std::string_view part = lastPart(entry.id);
                return !part.empty() && equalsIgnoringCase(part, name);
            })) {
            return e;
        }
    }
    return nullptr;
}

// Decides which application a window belongs to. An id the window states itself is taken even when
// no entry is found for it; otherwise the window class is matched against the index. When that
// fails too, the result has a name but no id.
RunningApplication applicationForWindow(const WindowIdentity& window, const DesktopEntryIndex& index) {
    // The class is preferred to the instance; when both are empty the name is empty too.
    const std::string& fallbackName = !window.wmClass.empty() ? window.wmClass : window.wmInstance;
    if (!window.gtkApplicationId.empty()) {
        const DesktopEntry* entry = index.find(window.gtkApplicationId);
        return {window.gtkApplicationId, entry                   ? entry->name
                                         : !fallbackName.empty() ? fallbackName
                                                                 : window.gtkApplicationId};
    }
    if (const DesktopEntry* entry = matchWindowClass(index.entries(), window.wmInstance, window.wmClass)) {
        return {entry->id, entry->name};
    }
    return {std::nullopt, fallbackName};
}

} // namespace rovelin
