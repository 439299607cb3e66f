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
        last_ = Held{topic, line};
        return std::nullopt;
    }
    lastAt_ = now;
    last_.reset();
    if (!topic.empty()) said_[topic] = line;
    if (heldBack_ == 0) return line;
    const std::string told = line + " (" + std::to_string(heldBack_) + " more line" + (heldBack_ == 1 ? "" : "s") +
                             " left out)";
    heldBack_ = 0;
    return told;
}

std::optional<std::string> LogLimiter::due(std::uint64_t now) {
    // The same test as admit()'s: a held line was held within the second before.
    if (!last_ || (lastAt_ && now - *lastAt_ < intervalNanoseconds)) return std::nullopt;
    const Held held = std::move(*last_);
    last_.reset();
    --heldBack_; // said now, not left out
    return admit(held.topic, held.line, now);
}

std::optional<std::string> LogLimiter::last(std::uint64_t now) {
    if (!last_) return std::nullopt;
    lastAt_.reset(); // the rate yields to the final word
    return due(now);
}

std::optional<std::uint64_t> LogLimiter::nextDue() const {
    if (!last_ || !lastAt_) return std::nullopt;
    return *lastAt_ + intervalNanoseconds;
}

} // namespace rovelin
