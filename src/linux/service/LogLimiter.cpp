#include "LogLimiter.h"

namespace rovelin {

std::optional<std::string> LogLimiter::admit(const std::string& topic, const std::string& line, std::uint64_t now) {
    if (!topic.empty()) {
        auto [it, added] = said_.try_emplace(topic, line);
        if (!added && it->second == line) return std::nullopt;
        it->second = line;
    }
    if (lastAt_ && now - *lastAt_ < intervalNanoseconds) {
        ++heldBack_;
        return std::nullopt;
    }
    lastAt_ = now;
    if (heldBack_ == 0) return line;
    const std::string told = line + " (" + std::to_string(heldBack_) + " more line" + (heldBack_ == 1 ? "" : "s") +
                             " left out)";
    heldBack_ = 0;
    return told;
}

} // namespace rovelin
