/*
 * Keeps a keyboard's modifier state in a ModifierTracker. read() feeds it key changes from the
 * queued reports and, after a loss, replaces them with the snapshot heldModifiers() takes from the
 * kernel. Both the kernel filter and that snapshot go by the same modifierKeyCodes list.
 */
#include "ModifierKeyboard.h"

#include <linux/input.h>

#include <sys/ioctl.h>

#include <array>

namespace rovelin {

bool ModifierKeyboard::restrictToModifiers(int fd) {
    // Masks go in whole longs: the kernel refuses other sizes.
    constexpr std::size_t longBits = 8 * sizeof(unsigned long);
    // With 64-bit longs, code 97 lands in word 1 (97 / 64), bit 33 (97 % 64).
    auto set = [](auto& bits, std::size_t bit) { bits[bit / longBits] |= 1ul << (bit % longBits); };

    // The mask of EV_SYN is the mask of types; EV_SYN itself is never filtered.
    std::array<unsigned long, (EV_CNT + longBits - 1) / longBits> types{};
    set(types, EV_KEY);
    input_mask typeMask{};
    typeMask.type = EV_SYN;
    typeMask.codes_size = static_cast<__u32>(sizeof types);
    typeMask.codes_ptr = reinterpret_cast<std::uintptr_t>(types.data());

    std::array<unsigned long, (KEY_CNT + longBits - 1) / longBits> keys{};
    for (std::uint16_t code : modifierKeyCodes) set(keys, code);
    input_mask keyMask{};
    keyMask.type = EV_KEY;
    keyMask.codes_size = static_cast<__u32>(sizeof keys);
    keyMask.codes_ptr = reinterpret_cast<std::uintptr_t>(keys.data());

    // The second mask is only tried once the first is accepted, so errno belongs to the call that
    // failed.
    return ::ioctl(fd, EVIOCSMASK, &typeMask) == 0 && ::ioctl(fd, EVIOCSMASK, &keyMask) == 0;
}

HeldKeys ModifierKeyboard::heldModifiers() const {
    // The rest of the state is dropped at once.
    std::array<unsigned char, (KEY_CNT + 7) / 8> state{};
    HeldKeys held;
    // A failed query reads as no modifier held.
    if (::ioctl(fd(), EVIOCGKEY(state.size()), state.data()) < 0) return held;
    // One bit per key code: code 42 is byte 5, bit 2.
    for (std::uint16_t code : modifierKeyCodes) held.set(code, (state[code / 8] >> (code % 8)) & 1u);
    return held;
}

ReadEnd ModifierKeyboard::read(ModifierTracker& tracker, const std::function<bool(std::uint64_t)>& reportEnded) {
    const int keyboard = static_cast<int>(id());
    return readFrames(fd(), framer_, [&](ReportFramer::Frame frame, std::uint64_t nanoseconds) {
        if (frame == ReportFramer::Frame::resync) {
            tracker.resync(keyboard, heldModifiers());
        } else {
            for (const EvdevInput& input : framer_.report()) {
                if (input.type == EV_KEY) tracker.apply(keyboard, input.code, input.value);
            }
        }
        return reportEnded(nanoseconds);
    });
}

} // namespace rovelin
