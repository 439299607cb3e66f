#pragma once

// --verify: the frames and verdicts a replay gives against the ones its
// script recorded.

#include "Replay.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace rovelin::replay {

// Matches the frames a replay posts with the ones recorded in its script,
// in order, and the verdicts with the recorded ones.
class FrameVerifier {
public:
    void expect(std::size_t line, double t, const ScrollEvent& frame);
    void replayed(double t, const ScrollEvent& frame);
    void verdict(std::size_t line, TapVerdict recorded, TapVerdict replayed);
    // After the run: what is left on either side differs too.
    void finish();

    const std::optional<ParseError>& difference() const { return difference_; }
    std::size_t frames() const { return frames_; }
    std::size_t verdicts() const { return verdicts_; }

private:
    void match();

    std::deque<std::pair<std::size_t, std::string>> expected_; // line, frame as printed
    std::deque<std::string> replayed_;
    std::optional<ParseError> difference_;
    std::size_t frames_ = 0;
    std::size_t verdicts_ = 0;
};

} // namespace rovelin::replay
