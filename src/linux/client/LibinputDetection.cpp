/*
 * Finds the libinput library on disk, reads a version out of its bytes and combines that with the
 * environment's setting into the front-loading decision. sessionFrontLoading() runs the whole
 * chain: candidate paths, first existing file, version, then the rule. Failures to read anything
 * end in missing values, not exceptions from the file system calls.
 */
#include "LibinputDetection.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rovelin {

namespace {
constexpr const char* libraryName = "libinput.so.10";
// The library is a few hundred KiB; anything far larger is not it.
constexpr std::size_t largestLibrary = 16u << 20;
} // namespace

// Lists candidates without checking that they exist. Order matters, as the first existing one
// wins: multiarch directories come before the plain ones.
std::vector<std::string> libinputLibraryPaths(const std::string& root) {
    std::vector<std::string> paths;
    // Where /lib is not a link to /usr/lib, the library may be in either.
    for (const char* base : {"/usr/lib", "/lib"}) {
        std::error_code error;
        std::vector<std::string> multiarch;
        std::filesystem::directory_iterator it(root + base, error), end;
        for (; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.find("-linux-") != std::string::npos) multiarch.push_back(it->path().string());
        }
        // Directory iteration has no fixed order; sorting keeps the choice the same from run to
        // run.
        std::sort(multiarch.begin(), multiarch.end());
        for (const std::string& directory : multiarch) paths.push_back(directory + "/" + libraryName);
    }
    for (const char* directory : {"/usr/lib64", "/usr/lib", "/lib64", "/lib", "/usr/local/lib64", "/usr/local/lib"}) {
        paths.push_back(root + directory + "/" + libraryName);
    }
    return paths;
}

// The first regular file ends the search even when no version can be read from it: found is then
// true and version empty.
InstalledLibinput findInstalledLibinput(const std::vector<std::string>& paths) {
    InstalledLibinput found;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        found.found = true;
        found.path = path;
        std::ifstream file(path, std::ios::binary);
        std::string bytes;
        // A failed file_size() yields the largest value, which the minimum cuts to 16 MiB.
        bytes.reserve(std::min<std::uintmax_t>(std::filesystem::file_size(path, error), largestLibrary));
        char buffer[65536];
        while (file && bytes.size() < largestLibrary) {
            file.read(buffer, sizeof buffer);
            // The last, short read fails the stream but still counts its bytes, so they are
            // appended before the loop tests it.
            bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        }
        found.version = libinputVersionInLibrary(bytes);
        return found;
    }
    return found;
}

FrontLoadingDecision sessionFrontLoading() {
    const char* value = std::getenv(frontLoadingVariable);
    const std::optional<FrontLoadingSetting> setting = parseFrontLoadingSetting(value ? value : "");
    FrontLoadingDecision decision =
        decideFrontLoading(setting.value_or(FrontLoadingSetting::automatic), findInstalledLibinput(libinputLibraryPaths()));
    // `value` cannot be null here: an unset variable was parsed as "", which is automatic.
    if (!setting) decision.reason += std::string(" (") + frontLoadingVariable + "=" + value + " is not auto, on or off)";
    return decision;
}

} // namespace rovelin
