#include "FrameVerifier.h"

namespace rovelin::replay {

namespace {
const char* name(TapVerdict verdict) { return verdict == TapVerdict::drop ? "drop" : "pass"; }
} // namespace

void FrameVerifier::expect(std::size_t line, double t, const ScrollEvent& frame) {
    expected_.emplace_back(line, postLine(t, frame));
    match();
}

void FrameVerifier::replayed(double t, const ScrollEvent& frame) {
    replayed_.push_back(postLine(t, frame));
    match();
}

void FrameVerifier::verdict(std::size_t line, TapVerdict recorded, TapVerdict replayed) {
    if (difference_) return;
    if (recorded != replayed) {
        difference_ = ParseError{line, std::string("the engine's verdict differs: recorded \"") + name(recorded) +
                                           "\", replayed \"" + name(replayed) + "\""};
        return;
    }
    ++verdicts_;
}

void FrameVerifier::finish() {
    if (difference_) return;
    if (!expected_.empty()) {
        difference_ = ParseError{expected_.front().first, "the replay posted no frame for this recorded one"};
    } else if (!replayed_.empty()) {
        difference_ = ParseError{0, "the replay posted a frame that was not recorded: " + replayed_.front()};
    }
}

void FrameVerifier::match() {
    while (!difference_ && !expected_.empty() && !replayed_.empty()) {
        if (expected_.front().second != replayed_.front()) {
            difference_ = ParseError{expected_.front().first, "the replayed frame differs: recorded " +
                                                                  expected_.front().second + ", replayed " +
                                                                  replayed_.front()};
            return;
        }
        ++frames_;
        expected_.pop_front();
        replayed_.pop_front();
    }
}

} // namespace rovelin::replay
