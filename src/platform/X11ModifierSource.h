#pragma once

// Modifier keys from the X server's own keyboard state (XKB), reading no
// keyboard device: the flags of every event and a notice on every change.

#include <rovelin/ScrollEvent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace rovelin {

// Which of the eight X modifier bits carry Alt (Option) and Super (Command).
// Shift and Control have fixed bits (0x01, 0x04). The usual layout puts Alt on
// Mod1 (0x08) and Super on Mod4 (0x40).
struct ModifierLayout {
    std::uint8_t optionMask = 0x08;
    std::uint8_t commandMask = 0x40;
    friend bool operator==(const ModifierLayout&, const ModifierLayout&) = default;
};

// The event flags of an X modifier mask: Shift → shift, Control → control,
// Alt → option, Super → command. Caps Lock, Num Lock and the rest give none.
EventFlags eventFlagsFromModifierMask(std::uint16_t mask, ModifierLayout layout);

// Keysyms that make a modifier bit Option or Command.
inline constexpr std::uint32_t keysymAltL = 0xffe9, keysymAltR = 0xffea, keysymMetaL = 0xffe7, keysymMetaR = 0xffe8,
                               keysymSuperL = 0xffeb, keysymSuperR = 0xffec;

// The layout of a keyboard: the bits of Mod1…Mod5 whose keys carry Alt or
// Meta become option, those whose keys carry Super become command.
// `modifierKeycodes` is GetModifierMapping's table (8 rows of
// `keycodesPerModifier`, 0 for none); `keysyms` is GetKeyboardMapping's from
// `minKeycode` on, `keysymsPerKeycode` a keycode.
ModifierLayout modifierLayoutFromKeymap(std::span<const std::uint8_t> modifierKeycodes, std::size_t keycodesPerModifier,
                                        std::uint8_t minKeycode, std::span<const std::uint32_t> keysyms,
                                        std::size_t keysymsPerKeycode);

// Lives on the main thread of a QCoreApplication.
class X11ModifierSource {
public:
    // Nothing when the display cannot be opened or has no XKB. An empty name
    // means $DISPLAY.
    static std::unique_ptr<X11ModifierSource> open(const std::string& displayName);
    ~X11ModifierSource();
    X11ModifierSource(const X11ModifierSource&) = delete;
    X11ModifierSource& operator=(const X11ModifierSource&) = delete;

    // The flags of the keys held now, asked of the server (one round trip);
    // 0 once the server is gone.
    EventFlags current();

    // Called on the main thread with the new flags whenever they change
    // (XKB state notifications; a changed key map counts too).
    void setChangeHandler(std::function<void(EventFlags)> handler);

    ModifierLayout layout() const;

private:
    struct Impl;
    explicit X11ModifierSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace rovelin
