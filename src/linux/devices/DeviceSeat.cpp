/*
 * Finds a device's seat by building the record's path from its major and minor numbers and
 * scanning the lines for the seat key.
 */
#include "DeviceSeat.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>

namespace rovelin {

std::string seatFromUdevRecord(std::string_view record) {
    constexpr std::string_view key = "E:ID_SEAT=";
    while (!record.empty()) {
        const std::size_t end = record.find('\n');
        const std::string_view line = record.substr(0, end);
        // A key with nothing after it is passed over, so an empty seat name is not returned.
        if (line.starts_with(key) && line.size() > key.size()) return std::string(line.substr(key.size()));
        // The last line may lack a newline; it has been checked by now.
        if (end == std::string_view::npos) break;
        record.remove_prefix(end + 1);
    }
    return defaultSeat;
}

std::string deviceSeat(const std::string& udevDataDirectory, dev_t device) {
    const std::string path =
        udevDataDirectory + "/c" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream file(path);
    if (!file) return defaultSeat;
    // Records are a few hundred bytes; 16 KiB is more than any.
    std::string record(16 * 1024, '\0');
    file.read(record.data(), static_cast<std::streamsize>(record.size()));
    // A record shorter than the buffer sets the stream's fail state, yet gcount() still tells how
    // much arrived; the zero padding is cut off.
    record.resize(static_cast<std::size_t>(file.gcount()));
    return seatFromUdevRecord(record);
}

} // namespace rovelin
