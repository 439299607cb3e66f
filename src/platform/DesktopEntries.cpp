#include "DesktopEntries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

namespace rovelin {
namespace {

std::string_view trim(std::string_view s) {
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
        default:
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> localeCandidates(std::string_view locale) {
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string_view modifier;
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
    if (lang.empty()) return {};

    std::vector<std::string> keys;
    const std::string langCountry = country.empty() ? std::string() : std::string(lang) + "_" + std::string(country);
    if (!country.empty() && !modifier.empty()) keys.push_back(langCountry + "@" + std::string(modifier));
    if (!country.empty()) keys.push_back(langCountry);
    if (!modifier.empty()) keys.push_back(std::string(lang) + "@" + std::string(modifier));
    keys.emplace_back(lang);
    return keys;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view locale) {
    std::map<std::string, std::string, std::less<>> values;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The first [Desktop Entry] group is the entry; other groups are actions.
            inEntryGroup = !sawEntryGroup && line == "[Desktop Entry]";
            sawEntryGroup = sawEntryGroup || inEntryGroup;
            continue;
        }
        if (!inEntryGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        if (key.empty()) continue;
        // A key may appear once; the first one stands.
        values.emplace(std::string(key), unescape(trim(line.substr(equals + 1))));
    }
    if (!sawEntryGroup) return std::nullopt;

    const auto value = [&](std::string_view key) -> const std::string* {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    };
    const std::string* name = nullptr;
    for (const std::string& candidate : localeCandidates(locale)) {
        if ((name = value("Name[" + candidate + "]"))) break;
    }
    if (!name) name = value("Name");
    if (!name || name->empty()) return std::nullopt;

    DesktopEntry entry;
    entry.id = std::move(id);
    entry.name = *name;
    if (const std::string* wmClass = value("StartupWMClass")) entry.startupWMClass = *wmClass;
    entry.noDisplay = value("NoDisplay") && *value("NoDisplay") == "true";
    entry.hidden = value("Hidden") && *value("Hidden") == "true";
    entry.isApplication = value("Type") && *value("Type") == "Application";
    return entry;
}

std::optional<std::string> desktopEntryId(const std::filesystem::path& applicationsDir,
                                          const std::filesystem::path& file) {
    const std::filesystem::path relative = file.lexically_relative(applicationsDir);
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    std::string id;
    for (const std::filesystem::path& part : relative) {
        const std::string piece = part.string();
        if (piece == ".." || piece == "." || piece.empty()) return std::nullopt;
        if (!id.empty()) id += '-';
        id += piece;
    }
    constexpr std::string_view suffix = ".desktop";
    if (id.size() <= suffix.size() || !id.ends_with(suffix)) return std::nullopt;
    id.resize(id.size() - suffix.size());
    return id;
}

std::vector<std::filesystem::path> xdgDataDirs(std::string_view home, std::string_view dataHome,
                                               std::string_view dataDirs) {
    std::vector<std::filesystem::path> dirs;
    const auto add = [&dirs](std::string_view dir) {
        while (dir.size() > 1 && dir.back() == '/')
            dir.remove_suffix(1);
        std::filesystem::path path(dir);
        if (dir.empty() || !path.is_absolute()) return;
        path = path.lexically_normal();
        if (std::find(dirs.begin(), dirs.end(), path) == dirs.end()) dirs.push_back(path);
    };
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
    if (!anySystemDir) {
        add("/usr/local/share");
        add("/usr/share");
    }
    return dirs;
}

std::vector<std::filesystem::path> xdgDataDirsFromEnvironment() {
    return xdgDataDirs(environment("HOME"), environment("XDG_DATA_HOME"), environment("XDG_DATA_DIRS"));
}

std::string messagesLocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environment(name);
        if (!value.empty()) return value;
    }
    return {};
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<DesktopEntry> entries) {
    std::set<std::string, std::less<>> seen;
    for (DesktopEntry& entry : entries) {
        if (seen.insert(entry.id).second) entries_.push_back(std::move(entry));
    }
}

DesktopEntryIndex DesktopEntryIndex::load(const std::vector<std::filesystem::path>& dataDirs, std::string_view locale) {
    std::vector<DesktopEntry> found;
    std::set<std::string, std::less<>> seen;
    std::map<std::filesystem::path, std::filesystem::file_time_type> folders;
    for (const std::filesystem::path& dataDir : dataDirs) {
        const std::filesystem::path applications = dataDir / "applications";
        std::error_code error;
        if (!std::filesystem::is_directory(applications, error)) continue;
        folders[applications] = std::filesystem::last_write_time(applications, error);

        // Directory order is arbitrary: sort, so that ties resolve the same way on every read.
        std::vector<std::filesystem::path> files;
        auto it = std::filesystem::recursive_directory_iterator(
            applications, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code statError;
            if (it->is_directory(statError)) {
                folders[it->path()] = std::filesystem::last_write_time(it->path(), statError);
            } else if (it->path().extension() == ".desktop") {
                files.push_back(it->path());
            }
        }
        std::sort(files.begin(), files.end());

        std::vector<DesktopEntry> fromThisDir;
        for (const std::filesystem::path& file : files) {
            std::optional<std::string> id = desktopEntryId(applications, file);
            // The first data dir that holds an id owns it, even when its entry is hidden or broken.
            if (!id || !seen.insert(*id).second) continue;
            std::optional<DesktopEntry> entry = parseDesktopEntry(readFile(file), *id, locale);
            if (!entry || entry->hidden || !entry->isApplication) continue;
            entry->path = file;
            fromThisDir.push_back(std::move(*entry));
        }
        std::sort(fromThisDir.begin(), fromThisDir.end(),
                  [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
        std::move(fromThisDir.begin(), fromThisDir.end(), std::back_inserter(found));
    }
    DesktopEntryIndex index(std::move(found));
    index.folders_ = std::move(folders);
    return index;
}

const DesktopEntry* DesktopEntryIndex::find(std::string_view id) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [id](const DesktopEntry& entry) { return entry.id == id; });
    return found == entries_.end() ? nullptr : &*found;
}

void parseWmClass(std::string_view property, WindowIdentity& identity) {
    const auto nul = property.find('\0');
    identity.wmInstance = std::string(property.substr(0, nul));
    if (nul == std::string_view::npos) {
        identity.wmClass.clear();
        return;
    }
    const std::string_view rest = property.substr(nul + 1);
    identity.wmClass = std::string(rest.substr(0, rest.find('\0')));
}

const DesktopEntry* matchWindowClass(std::span<const DesktopEntry> entries, std::string_view instance,
                                     std::string_view windowClass) {
    const auto first = [&](auto&& matches) -> const DesktopEntry* {
        for (const DesktopEntry& entry : entries) {
            if (matches(entry)) return &entry;
        }
        return nullptr;
    };
    const auto lastPart = [](std::string_view id) -> std::string_view {
        const auto dot = id.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : id.substr(dot + 1);
    };
    for (const std::string_view name : {windowClass, instance}) {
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

RunningApplication applicationForWindow(const WindowIdentity& window, const DesktopEntryIndex& index) {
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

DesktopEntryCatalog::DesktopEntryCatalog(std::vector<std::filesystem::path> dataDirs, std::string locale)
    : dataDirs_(std::move(dataDirs)), locale_(std::move(locale)) {}

bool DesktopEntryCatalog::isStale() const {
    if (!index_) return true;
    std::error_code error;
    for (const auto& [folder, modified] : index_->folders()) {
        const auto now = std::filesystem::last_write_time(folder, error);
        if (error || now != modified) return true;
    }
    for (const std::filesystem::path& dataDir : dataDirs_) {
        const std::filesystem::path applications = dataDir / "applications";
        if (!index_->folders().contains(applications) && std::filesystem::is_directory(applications, error)) {
            return true;
        }
    }
    return false;
}

const DesktopEntryIndex& DesktopEntryCatalog::current() {
    if (isStale()) index_ = DesktopEntryIndex::load(dataDirs_, locale_);
    return *index_;
}

} // namespace rovelin
