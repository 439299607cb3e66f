#include "LogLimiter.h"

namespace rovelin {

std::optional<std::string> LogLimiter::admit(const std::string& topic, const std::string& line, std::uint64_t now) {
    if (!topic.empty()) {
        const auto it = said_.find(topic);
        if (it != said_.end() && it->second == line) return std::nullopt;
    }
    if (lastAt_ && now - *lastAt_ < intervalNanoseconds) {
        // Not said: it may be said once the second is over.
        ++heldBack_;
        return std::nullopt;
    }
    lastAt_ = now;
    if (!topic.empty()) said_[topic] = line;
    if (heldBack_ == 0) return line;
    const std::string told = line + " (" + std::to_string(heldBack_) + " more line" + (heldBack_ == 1 ? "" : "s") +
                             " left out)";
    heldBack_ = 0;
    return told;
}

} // namespace rovelin
