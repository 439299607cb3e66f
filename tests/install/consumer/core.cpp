/*
 * Lets a smoother glide over 100 px at 60 Hz and matches a preset, exiting with 1 unless the glide
 * takes exactly 22 steps and the preset is Balanced.
 */
#include <rovelin/ScrollPreset.h>
#include <rovelin/ScrollSmoother.h>

#include <cstdio>

int main() {
    rovelin::ScrollSmoother smoother;
    smoother.add(100);
    int total = 0;
    int steps = 0;
    // The cap ends the loop even if remaining never reaches 0.
    while (smoother.remaining() != 0 && steps < 1000) {
        total += smoother.step(1.0 / 60, 0.45);
        ++steps;
    }
    const auto preset = rovelin::ScrollPreset::matching(1.0, 0.45);
    if (total != 100 || steps != 22 || !preset || preset->rawValue() != "Balanced") {
        std::printf("glide of %d px in %d steps\n", total, steps);
        return 1;
    }
    std::printf("ok: 100 px in 22 steps, preset %s\n", preset->rawValue().data());
    return 0;
}
