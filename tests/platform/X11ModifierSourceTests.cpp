/*
 * Checks how X modifier state becomes event flags, first from plain tables and then against a live
 * Xvfb. The table tests call eventFlagsFromModifierMask and modifierLayoutFromKeymap directly, and
 * Keymap builds the flat arrays the second one takes. In the live tests two X clients share one
 * server: FakeKeyboard injects keys through XTest, and the source under test reports what the
 * server then holds. Those tests press a key, turn the run loop until the handler has collected
 * the expected number of changes, and then compare them; current() is also read without turning
 * the loop.
 */
#include "X11ModifierSource.h"

#include "TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace rovelin {
namespace {

// The cases below need this default layout to put Option on 0x08 (Mod1) and Command on 0x40
// (Mod4). The live test also expects it of Xvfb's own keymap.
constexpr ModifierLayout usual{};

TEST(X11Modifiers, MaskBecomesEventFlags) {
    struct Case {
        const char* name;
        std::uint16_t mask;
        ModifierLayout layout;
        EventFlags expected;
    };
    // Mask bits follow X's order: Shift 0x01, Lock 0x02, Control 0x04, then Mod1 to Mod5 from 0x08
    // to 0x80. A layout literal gives the option mask first and the command mask second, so {0x40,
    // 0x08} turns bit 0x40 into Option. "All four" is 0x01 + 0x04 + 0x08 + 0x40 = 0x4d.
    const Case cases[] = {
        {"nothing held", 0x00, usual, 0},
        {"Shift", 0x01, usual, EventFlag::shift},
        {"Caps Lock gives nothing", 0x02, usual, 0},
        {"Control", 0x04, usual, EventFlag::control},
        {"Alt on Mod1 is Option", 0x08, usual, EventFlag::option},
        {"Num Lock on Mod2 gives nothing", 0x10, usual, 0},
        {"Mod3 gives nothing", 0x20, usual, 0},
        {"Super on Mod4 is Command", 0x40, usual, EventFlag::command},
        {"AltGr on Mod5 gives nothing", 0x80, usual, 0},
        {"all four", 0x4d, usual, EventFlag::shift | EventFlag::control | EventFlag::option | EventFlag::command},
        {"Shift with Num Lock on", 0x11, usual, EventFlag::shift},
        {"button bits above the modifiers ignored", 0x0100 | 0x0400, usual, 0},
        {"Alt and Super swapped", 0x40, {0x40, 0x08}, EventFlag::option},
        {"no Super key anywhere", 0x40, {0x08, 0x00}, 0},
        {"Alt on two bits", 0x20, {0x28, 0x40}, EventFlag::option},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventFlagsFromModifierMask(c.mask, c.layout), c.expected);
    }
}

// A small keymap: keycodes 8.. with two keysyms each.
struct Keymap {
    static constexpr std::uint8_t minKeycode = 8;
    // Room for 32 keycodes of two keysyms, so key() takes keycodes 8 to 39.
    std::vector<std::uint32_t> keysyms = std::vector<std::uint32_t>(2 * 32, 0);
    // Eight modifier rows of two slots, Shift first and Mod5 last. A zero marks an unused slot.
    std::vector<std::uint8_t> modifiers = std::vector<std::uint8_t>(8 * 2, 0);

    // Keycode 20 fills entries (20 - 8) * 2 = 24 and 25. Returning the keymap lets a table row
    // chain its keys.
    Keymap& key(std::uint8_t keycode, std::uint32_t first, std::uint32_t second = 0) {
        keysyms[(keycode - minKeycode) * 2] = first;
        keysyms[(keycode - minKeycode) * 2 + 1] = second;
        return *this;
    }
    // Takes the row's first slot if it is free, otherwise the second, so a row holds two keys and
    // a third call would replace the second key. Row n stands for mask bit 1 << n: row 6 is Mod4,
    // 0x40.
    Keymap& modifier(int row, std::uint8_t keycode) {
        std::uint8_t* slot = &modifiers[static_cast<std::size_t>(row) * 2];
        (slot[0] == 0 ? slot[0] : slot[1]) = keycode;
        return *this;
    }
    ModifierLayout layout() const { return modifierLayoutFromKeymap(modifiers, 2, minKeycode, keysyms, 2); }
};

// hyperL has a second use: moveModifierToAFreeRow spares a row that holds it.
constexpr std::uint32_t shiftL = 0xffe1, controlL = 0xffe3, numLock = 0xff7f, hyperL = 0xffed;

TEST(X11Modifiers, LayoutComesFromTheModifierMap) {
    struct Case {
        const char* name;
        Keymap keymap;
        ModifierLayout expected;
    };
    // Shift, Control and Num Lock sit on rows 0, 2 and 4 and add nothing to either mask, so each
    // case built on this starts from {0, 0} and shows just the keys it adds.
    const Keymap base =
        Keymap().key(10, shiftL).modifier(0, 10).key(11, controlL).modifier(2, 11).key(12, numLock).modifier(4, 12);
    // Expected values are the option mask, then the command mask. Meta stands in the second keysym
    // column, so looking at the first column alone would miss it. Super is added after Hyper, so
    // stopping at a row's first key would miss it too. Right Alt on row 7 adds 0x80 to 0x08,
    // giving 0x88. Keycodes 200 and 3 lie above and below the table's 8 to 39 and must be dropped
    // before they are turned into an index.
    const Case cases[] = {
        {"Alt on Mod1, Super on Mod4",
         Keymap(base).key(20, keysymAltL, keysymMetaL).modifier(3, 20).key(21, keysymSuperL).modifier(6, 21),
         {0x08, 0x40}},
        {"swapped",
         Keymap(base).key(20, keysymAltL).modifier(6, 20).key(21, keysymSuperR).modifier(3, 21),
         {0x40, 0x08}},
        {"Meta alone is Option", Keymap(base).key(20, 0, keysymMetaL).modifier(3, 20), {0x08, 0x00}},
        {"Super and Hyper share Mod4",
         Keymap(base).key(21, keysymSuperL).key(22, hyperL).modifier(6, 22).modifier(6, 21),
         {0x00, 0x40}},
        {"right Alt on Mod5 too",
         Keymap(base).key(20, keysymAltL).modifier(3, 20).key(23, keysymAltR).modifier(7, 23),
         {0x88, 0x00}},
        {"Alt on the Control row is Control only", Keymap(base).key(20, keysymAltL).modifier(2, 20), {0x00, 0x00}},
        {"no modifiers at all", Keymap(), {0x00, 0x00}},
        {"keycode outside the keymap ignored", Keymap(base).modifier(3, 200).modifier(3, 3), {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.keymap.layout(), c.expected);
    }
}

TEST(X11Modifiers, EmptyTablesGiveNoModifiers) {
    EXPECT_EQ(modifierLayoutFromKeymap({}, 0, 8, {}, 0), (ModifierLayout{0, 0}));
    // Eight rows of one key, keycode 9, with no keysyms behind them. At 4 keysyms per keycode its
    // entries would start at (9 - 8) * 4 = 4, past the end of the empty table, so the lookup has
    // to check the table's size.
    const std::vector<std::uint8_t> modifiers(8, 9);
    EXPECT_EQ(modifierLayoutFromKeymap(modifiers, 1, 8, {}, 4), (ModifierLayout{0, 0}));
}

// A display that cannot be opened gives a null pointer, which is why the live tests assert the
// source before using it.
TEST(X11Modifiers, NoDisplayNoSource) { EXPECT_EQ(X11ModifierSource::open(":4093"), nullptr); }

// Presses keys with XTest on an Xvfb, as a user would.
class FakeKeyboard {
public:
    // xcb_connect returns an object even when it fails, so the error has to be asked for
    // separately; ok() does that.
    explicit FakeKeyboard(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~FakeKeyboard() { xcb_disconnect(c_); }

    bool ok() const {
        // This check comes first because the extension query needs a working connection. The
        // query's result belongs to the connection and must not be freed, unlike the replies
        // below.
        if (xcb_connection_has_error(c_)) return false;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c_, &xcb_test_id);
        return xtest && xtest->present;
    }

    // Reads the whole mapping from the server on each call and returns the lowest keycode that
    // carries the keysym. 0, which is no valid X keycode, means that no reply came or no key has
    // it.
    xcb_keycode_t keycodeOf(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        // The full range 8 to 255 gives 248, which still fits the request's 8-bit count.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply =
            xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
        if (!reply) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        xcb_keycode_t found = 0;
        for (int i = 0; i < length && !found; ++i) {
            // The list is flat, so dividing gives the key's position: with 7 keysyms per keycode
            // and a lowest keycode of 8, index 30 belongs to keycode 8 + 4 = 12.
            if (syms[i] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        std::free(reply);
        return found;
    }

    // Moves every key of modifier row `from` (0 Shift .. 7 Mod5) to another of
    // Mod1..Mod5, as xmodmap would, and returns that row, or -1. The server's
    // keymap is whatever its xkb-data made it, so the row is found: an empty
    // one if there is one, else one holding no Alt, Meta, Super or Hyper key,
    // whose keys are dropped (on this private server only). The rows grow
    // when the moved keys do not fit.
    int moveModifierToAFreeRow(int from) {
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
        if (!reply) return -1;
        const int perRow = reply->keycodes_per_modifier;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
        std::vector<std::vector<xcb_keycode_t>> rows(8);
        for (int row = 0; row < 8; ++row) {
            for (int k = 0; k < perRow; ++k) {
                // Zeros pad the short rows. Leaving them out makes an unused row an empty vector,
                // which the search below relies on.
                if (const xcb_keycode_t key = keycodes[row * perRow + k]) rows[static_cast<std::size_t>(row)].push_back(key);
            }
        }
        std::free(reply);
        const auto holdsAltOrSuper = [&](const std::vector<xcb_keycode_t>& keys) {
            for (const std::uint32_t keysym : {keysymAltL, keysymAltR, keysymMetaL, keysymSuperL, keysymSuperR, hyperL}) {
                const xcb_keycode_t key = keycodeOf(keysym);
                if (key && std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
            }
            return false;
        };
        int to = -1;
        // Starts at row 3 because Shift, Lock and Control have fixed meanings. The second search
        // runs only if this one found no empty row.
        for (int row = 3; row < 8 && to < 0; ++row) {
            if (row != from && rows[static_cast<std::size_t>(row)].empty()) to = row;
        }
        for (int row = 3; row < 8 && to < 0; ++row) {
            if (row != from && !holdsAltOrSuper(rows[static_cast<std::size_t>(row)])) to = row;
        }
        if (to < 0) return -1;
        // Empties the old row and fills the new one in one step, so the moved keys are not on two
        // rows at once. Keys the target row held are lost here.
        rows[static_cast<std::size_t>(to)] = std::exchange(rows[static_cast<std::size_t>(from)], {});
        std::size_t width = 1;
        for (const auto& keys : rows) width = std::max(width, keys.size());
        // The request wants rows of equal width, padded with zeros. With a width of 4, row 6
        // starts at entry 24.
        std::vector<xcb_keycode_t> table(8 * width, 0);
        for (std::size_t row = 0; row < 8; ++row) std::copy(rows[row].begin(), rows[row].end(), table.begin() + row * width);
        xcb_set_modifier_mapping_reply_t* set = xcb_set_modifier_mapping_reply(
            c_, xcb_set_modifier_mapping(c_, static_cast<std::uint8_t>(width), table.data()), nullptr);
        // A reply alone is not success: the server can answer that it is busy, for instance while
        // an affected key is held down.
        const bool ok = set && set->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(set);
        return ok ? to : -1;
    }

    void press(xcb_keycode_t key) { fake(XCB_KEY_PRESS, key); }
    void release(xcb_keycode_t key) { fake(XCB_KEY_RELEASE, key); }

private:
    void fake(std::uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        // A round trip: the server has handled the key when it returns.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    xcb_connection_t* c_;
};

class X11ModifierSourceOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing Xvfb skips the test, while one that is installed but does not start fails it.
        // In both cases the test body does not run.
        if (!test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        xvfb_ = test::XvfbServer::start();
        ASSERT_TRUE(xvfb_) << "Xvfb did not start";
        keyboard_ = std::make_unique<FakeKeyboard>(xvfb_->display());
        ASSERT_TRUE(keyboard_->ok()) << "no XTest on the Xvfb";
    }

    // Declared before the keyboard so that it is destroyed after it: the client disconnects while
    // its server is still running.
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<FakeKeyboard> keyboard_;
};

TEST_F(X11ModifierSourceOnXvfb, ReportsEachModifierKeyFromTheServersState) {
    auto source = X11ModifierSource::open(xvfb_->display());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->layout(), usual) << "Xvfb's default keymap";
    EXPECT_EQ(source->current(), 0u);

    std::vector<EventFlags> changes;
    source->setChangeHandler([&changes](EventFlags flags) { changes.push_back(flags); });

    struct Case {
        const char* name;
        std::uint32_t keysym;
        EventFlags flag;
    };
    const Case cases[] = {
        {"left Shift", 0xffe1, EventFlag::shift},     {"right Shift", 0xffe2, EventFlag::shift},
        {"left Control", 0xffe3, EventFlag::control}, {"right Control", 0xffe4, EventFlag::control},
        {"left Alt", keysymAltL, EventFlag::option},  {"left Super", keysymSuperL, EventFlag::command},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_keycode_t key = keyboard_->keycodeOf(c.keysym);
        ASSERT_NE(key, 0);
        changes.clear();

        keyboard_->press(key);
        // Asked before the loop has turned, so the answer cannot come from a handled event. The
        // round trip in press() makes sure the server already counts the key as down.
        EXPECT_EQ(source->current(), c.flag) << "read on demand";
        ASSERT_TRUE(test::runLoopUntil([&] { return !changes.empty(); }));
        // Comparing the whole list also proves that one press gives one report, even though
        // current() was called in between.
        EXPECT_EQ(changes, std::vector<EventFlags>{c.flag});

        keyboard_->release(key);
        ASSERT_TRUE(test::runLoopUntil([&] { return changes.size() == 2; }));
        EXPECT_EQ(changes.back(), 0u);
        EXPECT_EQ(source->current(), 0u);
    }
}

TEST_F(X11ModifierSourceOnXvfb, ChordsAndIrrelevantKeys) {
    auto source = X11ModifierSource::open(xvfb_->display());
    ASSERT_TRUE(source);
    std::vector<EventFlags> changes;
    source->setChangeHandler([&changes](EventFlags flags) { changes.push_back(flags); });

    const xcb_keycode_t shift = keyboard_->keycodeOf(0xffe1);
    const xcb_keycode_t control = keyboard_->keycodeOf(0xffe3);
    const xcb_keycode_t capsLock = keyboard_->keycodeOf(0xffe5);
    const xcb_keycode_t letter = keyboard_->keycodeOf('a');
    ASSERT_TRUE(shift && control && capsLock && letter);

    keyboard_->press(shift);
    keyboard_->press(control);
    ASSERT_TRUE(test::runLoopUntil([&] { return changes.size() == 2; }));
    // A report carries the full set of flags held, so the second one is Shift and Control
    // together.
    EXPECT_EQ(changes, (std::vector<EventFlags>{EventFlag::shift, EventFlag::shift | EventFlag::control}));

    // Caps Lock changes the server's modifiers but none of our flags; a
    // letter changes no modifier at all. Neither is a change to report.
    keyboard_->press(capsLock);
    keyboard_->release(capsLock);
    keyboard_->press(letter);
    keyboard_->release(letter);
    // Releasing Control also serves as the end mark. Had Caps Lock or the letter been reported,
    // the third entry would still hold Control, or the count would pass 3 and the wait would fail.
    keyboard_->release(control);
    ASSERT_TRUE(test::runLoopUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes.back(), EventFlag::shift);
    EXPECT_EQ(source->current(), EventFlag::shift);

    keyboard_->release(shift);
    ASSERT_TRUE(test::runLoopUntil([&] { return changes.size() == 4; }));
    EXPECT_EQ(changes.back(), 0u);
}

TEST_F(X11ModifierSourceOnXvfb, FollowsAChangedModifierMap) {
    auto source = X11ModifierSource::open(xvfb_->display());
    ASSERT_TRUE(source);
    std::vector<EventFlags> changes;
    source->setChangeHandler([&changes](EventFlags flags) { changes.push_back(flags); });

    // Super from Mod4 to another row, as a user's xmodmap might.
    const ModifierLayout before = source->layout();
    ASSERT_NE(before.commandMask & 0x40, 0) << "Super is on Mod4 in the server's keymap";
    const int row = keyboard_->moveModifierToAFreeRow(6);
    ASSERT_GE(row, 3) << "no modifier row to move Super to";
    // Row 6 is bit 0x40. If the mask was 0x40 and the keys went to row 5, this gives 0x20; other
    // Command bits are kept.
    const auto expected = static_cast<std::uint8_t>((before.commandMask & ~0x40) | (1 << row));
    ASSERT_TRUE(test::runLoopUntil([&] { return source->layout().commandMask == expected; }))
        << "row " << row << ", command mask " << int{source->layout().commandMask};
    EXPECT_EQ(source->layout().optionMask, before.optionMask);

    const xcb_keycode_t super = keyboard_->keycodeOf(keysymSuperL);
    keyboard_->press(super);
    ASSERT_TRUE(test::runLoopUntil([&] { return !changes.empty(); }));
    // The key now sets another bit in the server's mask, yet it must still come out as Command.
    EXPECT_EQ(changes.back(), EventFlag::command);
    keyboard_->release(super);
}

TEST_F(X11ModifierSourceOnXvfb, ServerGoingAwayLeavesNoModifiers) {
    auto source = X11ModifierSource::open(xvfb_->display());
    ASSERT_TRUE(source);
    keyboard_->press(keyboard_->keycodeOf(0xffe1));
    // Shows that Shift really was held. It is not released afterwards, so the zero at the end can
    // only come from losing the server.
    EXPECT_EQ(source->current(), EventFlag::shift);
    keyboard_.reset();
    xvfb_.reset();
    test::runLoopFor(50);
    EXPECT_EQ(source->current(), 0u);
}

} // namespace
} // namespace rovelin
