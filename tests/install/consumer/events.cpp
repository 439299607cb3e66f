/*
 * Feeds one notch of 10 px to an event stream, drains its frames at 60 Hz and exits with 1 unless
 * they add up to 30 px and the display link range for 120 is as expected.
 */
#include <rovelin/ScrollEventStream.h>
#include <rovelin/ScrollFrameClock.h>

#include <cstdio>

int main() {
    rovelin::ScrollEventServices services;
    // A constant clock keeps the run independent of real time.
    services.uptimeNanoseconds = [] { return std::uint64_t{42}; };
    rovelin::ScrollEventStream stream(services);
    rovelin::ScrollEvent notch;
    notch.setIntegerValue(rovelin::EventField::scrollWheelPointDeltaAxis1, 10);
    if (!stream.accept(notch)) return 1;
    std::int64_t total = 0;
    while (stream.hasPendingFrames()) {
        // The result can be empty, so a pending stream is no promise of a frame.
        if (const auto frame = stream.nextFrame(1.0 / 60)) {
            total += frame->integerValue(rovelin::EventField::scrollWheelPointDeltaAxis1);
        }
    }
    const rovelin::FrameRateRange range = rovelin::ScrollFrameClock::displayLinkRange(120);
    if (total != 30 || !(range == rovelin::FrameRateRange{60, 120, 120})) {
        std::printf("glide of %lld px\n", static_cast<long long>(total));
        return 1;
    }
    std::printf("ok: 30 px posted\n");
    return 0;
}
