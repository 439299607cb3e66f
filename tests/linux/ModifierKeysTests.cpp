/*
 * Feeds key events to a ModifierTracker and compares the flags it combines from the keys held on
 * all keyboards. Keys are kept per keyboard, so a release, resync or removal on one leaves the
 * others' keys alone. A value of 1 is a press, 0 a release and 2 an autorepeat. Flags can also be
 * taken straight from a key state, without a tracker.
 */
#include "ModifierKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rovelin {
namespace {

struct KeyEvent {
    int keyboard;
    std::uint16_t code;
    std::int32_t value;
};

struct ModifierCase {
    std::string name;
    std::vector<KeyEvent> events;
    EventFlags expected;
};

TEST(ModifierKeys, CombinesTheModifierKeysOfEveryKeyboard) {
    // A flag lasts as long as one key behind it is down. After left Shift, right Shift and left
    // Shift up, the right one still gives shift; the same code on keyboards 1 and 2 counts as two
    // keys. Keeping a single bit per flag would fail both rows.
    const std::vector<ModifierCase> cases = {
        {"nothing held", {}, 0},
        {"left Shift", {{1, KEY_LEFTSHIFT, 1}}, EventFlag::shift},
        {"right Ctrl", {{1, KEY_RIGHTCTRL, 1}}, EventFlag::control},
        {"Alt is Option", {{1, KEY_LEFTALT, 1}}, EventFlag::option},
        {"AltGr is Option too", {{1, KEY_RIGHTALT, 1}}, EventFlag::option},
        {"Super is Command", {{1, KEY_LEFTMETA, 1}, {1, KEY_RIGHTMETA, 1}}, EventFlag::command},
        {"released again", {{1, KEY_LEFTSHIFT, 1}, {1, KEY_LEFTSHIFT, 0}}, 0},
        {"autorepeat keeps it down", {{1, KEY_LEFTCTRL, 1}, {1, KEY_LEFTCTRL, 2}}, EventFlag::control},
        {"left up, right still down", {{1, KEY_LEFTSHIFT, 1}, {1, KEY_RIGHTSHIFT, 1}, {1, KEY_LEFTSHIFT, 0}},
         EventFlag::shift},
        {"two keyboards, one lets go", {{1, KEY_LEFTSHIFT, 1}, {2, KEY_LEFTSHIFT, 1}, {1, KEY_LEFTSHIFT, 0}},
         EventFlag::shift},
        {"keys of two keyboards add up", {{1, KEY_LEFTSHIFT, 1}, {2, KEY_RIGHTMETA, 1}},
         EventFlag::shift | EventFlag::command},
        {"other keys are ignored", {{1, KEY_A, 1}, {1, KEY_CAPSLOCK, 1}, {1, BTN_LEFT, 1}}, 0},
    };
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModifierTracker tracker;
        for (const KeyEvent& e : c.events) tracker.apply(e.keyboard, e.code, e.value);
        EXPECT_EQ(tracker.flags(), c.expected);
    }
}

TEST(ModifierKeys, ResyncAndRemovalReplaceWhatAKeyboardHeld) {
    ModifierTracker tracker;
    tracker.apply(1, KEY_LEFTSHIFT, 1);
    tracker.apply(2, KEY_LEFTALT, 1);

    HeldKeys state; // as read after an overflow: Shift went up, Ctrl and a letter are down
    state.set(KEY_LEFTCTRL);
    state.set(KEY_A);
    // Shift is missing from the new state, so it has to go although no release was seen. Alt
    // belongs to keyboard 2 and stays, which gives control and option.
    tracker.resync(1, state);
    EXPECT_EQ(tracker.flags(), EventFlag::control | EventFlag::option);

    tracker.remove(2);
    EXPECT_EQ(tracker.flags(), EventFlag::control);
    // Ctrl was still down in the last known state; removing the keyboard has to drop it, as no
    // release can follow.
    tracker.remove(1);
    EXPECT_EQ(tracker.flags(), 0u);
}

TEST(ModifierKeys, FlagsOfAKeyStateIgnoreEveryOtherKey) {
    HeldKeys state;
    state.set(KEY_RIGHTSHIFT);
    state.set(KEY_LEFTMETA);
    state.set(KEY_Q);
    state.set(KEY_ENTER);
    EXPECT_EQ(modifierFlags(state), EventFlag::shift | EventFlag::command);
    EXPECT_EQ(modifierFlag(KEY_SPACE), std::nullopt);
}

} // namespace
} // namespace rovelin
