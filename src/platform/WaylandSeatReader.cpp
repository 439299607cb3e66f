#include "WaylandSeatReader.h"

#include <wayland-client.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace rovelin {

namespace {

struct Registry {
    std::vector<std::string> interfaces;
    std::uint32_t seatVersion = 0;
};

void global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t version) {
    auto* registry = static_cast<Registry*>(data);
    if (!interface) return;
    registry->interfaces.emplace_back(interface);
    // With several seats the first is the one the pointer belongs to as a rule.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && registry->seatVersion == 0) {
        registry->seatVersion = version;
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registryListener{global, globalRemove};

// At most `limit` bytes of a file; files of /proc tell no size, so read in pieces.
std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text;
    char piece[65536];
    while (text.size() < limit) {
        file.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, limit - text.size())));
        text.append(piece, static_cast<std::size_t>(file.gcount()));
        if (!file) break;
    }
    return text;
}

// Whether dpkg lists this path as a file of the package: a program built
// and installed by hand is not the package's.
bool packageOwns(const std::string& dpkgDir, const std::string& package, const std::string& path) {
    // "sway.list", or "name:arch.list" for a package of several architectures.
    std::vector<std::filesystem::path> lists{dpkgDir + "/info/" + package + ".list"};
    std::error_code error;
    if (!std::filesystem::exists(lists.front(), error)) {
        lists.clear();
        for (const auto& entry : std::filesystem::directory_iterator(dpkgDir + "/info", error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(package + ":") && name.ends_with(".list")) lists.push_back(entry.path());
        }
    }
    for (const std::filesystem::path& list : lists) {
        std::ifstream file(list);
        std::string line;
        while (std::getline(file, line)) {
            // /bin is /usr/bin on merged-/usr systems.
            if (line == path || "/usr" + line == path || line == "/usr" + path) return true;
        }
    }
    return false;
}

void readPeer(int fd, const WaylandSeatReadOptions& options, WaylandSeatFacts& facts) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return;
    const std::string process = options.procDir + "/" + std::to_string(peer.pid);
    if (const auto comm = readFile(process + "/comm", 64)) {
        std::string name = *comm;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
        facts.processName = name;
    }
    if (facts.processName.empty() || options.dpkgDir.empty()) return;
    const std::string package = compositorPackage(facts.processName);
    if (package.empty()) return;
    // Another user's compositor (a test's) keeps its program to itself: no version then.
    char exe[4096];
    const ssize_t size = ::readlink((process + "/exe").c_str(), exe, sizeof exe - 1);
    if (size <= 0) return;
    const std::string program(exe, static_cast<std::size_t>(size));
    if (!packageOwns(options.dpkgDir, package, program)) return;
    const auto status = readFile(options.dpkgDir + "/status", 64u << 20);
    if (!status) return;
    if (const auto version = installedPackageVersion(*status, package)) facts.version = upstreamVersion(*version);
}

} // namespace

std::optional<WaylandSeatFacts> readWaylandSeat(const std::string& displayName, const WaylandSeatReadOptions& options) {
    wl_display* display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return std::nullopt;
    Registry registry;
    wl_registry* proxy = wl_display_get_registry(display);
    wl_registry_add_listener(proxy, &registryListener, &registry);
    const bool read = wl_display_roundtrip(display) >= 0;
    WaylandSeatFacts facts;
    if (read) {
        facts.seatVersion = registry.seatVersion;
        facts.family = compositorFamily(registry.interfaces);
        readPeer(wl_display_get_fd(display), options, facts);
    }
    wl_registry_destroy(proxy);
    wl_display_disconnect(display);
    if (!read) return std::nullopt;
    return facts;
}

} // namespace rovelin
