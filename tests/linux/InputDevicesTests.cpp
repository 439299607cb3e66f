/*
 * Sorts input devices into roles by their sysfs capabilities and derives from roles and
 * permissions whether input can be taken over. The first tests run recorded capability lines
 * through readSysfsBitmap() and classifyDevice(), with separate tables for the bitmap parser and
 * the node names. The later ones build a DeviceAccessReport by hand and check trusted(), canPost()
 * and the lines describeDeviceAccess() writes for the user. Those lines are compared word for
 * word, so a change of wording has to be made here too.
 */
#include "DeviceRoles.h"
#include "DeviceAccessReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rovelin {
namespace {

// Capabilities as sysfs printed them for real devices (64-bit words).
struct SysfsDevice {
    // The device constants below fill these by position, and all seven are strings, so two swapped
    // values would still compile.
    std::string name, phys, ev, key, rel, abs, properties;
};

// Turns the text into the bitmaps that classifyDevice() reads. A line that does not parse fails
// the running test but not the helper, which goes on with the other bitmaps.
DeviceCapabilities capabilitiesOf(const SysfsDevice& d) {
    DeviceCapabilities c;
    c.name = d.name;
    c.phys = d.phys;
    EXPECT_TRUE(readSysfsBitmap(d.ev, c.types));
    EXPECT_TRUE(readSysfsBitmap(d.key, c.keys));
    EXPECT_TRUE(readSysfsBitmap(d.rel, c.relative));
    EXPECT_TRUE(readSysfsBitmap(d.abs, c.absolute));
    EXPECT_TRUE(readSysfsBitmap(d.properties, c.properties));
    return c;
}

const SysfsDevice ps2Mouse{"ImExPS/2 Generic Explorer Mouse", "isa0060/serio1/input0", "7", "1f0000 0 0 0 0",
                           "143", "0", "0"};
const SysfsDevice usbMouse{"Logitech USB Optical Mouse", "usb-0000:00:14.0-2/input0", "17", "ff0000 0 0 0 0",
                           "1943", "0", "0"};
// The relative axes 903 lack bits 6 and 12 of the 1943 above, the horizontal wheel and its hi-res
// twin. A vertical wheel alone is enough for wheelPointer.
const SysfsDevice verticalOnlyMouse{"Cheap Mouse", "usb-0000:00:14.0-3/input0", "17", "70000 0 0 0 0", "903", "0",
                                    "0"};
// Equal to usbMouse except for phys, so phys alone makes it a clone. Without that difference a
// clone would be taken for one more wheel mouse.
const SysfsDevice ourClone{"Logitech USB Optical Mouse", "rovelin-clone:/dev/input/event5", "17",
                           "ff0000 0 0 0 0", "1943", "0", "0"};
const SysfsDevice atKeyboard{"AT Translated Set 2 keyboard", "isa0060/serio0/input0", "120013",
                             "402000002 3803078f800d001 feffffdfffefffff fffffffffffffffe", "0", "0", "0"};
const SysfsDevice touchpad{"SynPS/2 Synaptics TouchPad", "isa0060/serio1/input0", "b", "e520 10000 0 0 0 0", "0",
                           "660800011000003", "5"};
// Relative axes 3 are bits 0 and 1, motion without a wheel, and so it is only watched.
const SysfsDevice trackpoint{"TPPS/2 IBM TrackPoint", "synaptics-pt/serio0/input0", "7", "70000 0 0 0 0", "3", "0",
                             "21"};
const SysfsDevice tabletPen{"Wacom Intuos Pen", "usb-0000:00:14.0-1/input0", "1b", "1c03 0 0 0 0 0", "0",
                            "1000003", "1"};
// Has the same relative axes as ps2Mouse, wheel included, but absolute axes as well, and must not
// become a wheelPointer.
const SysfsDevice tabletWithWheel{"Tablet Pad", "usb-0000:00:14.0-1/input1", "f", "1c03 0 0 0 0 0", "143",
                                  "1000003", "0"};
// Also has the relative axes of ps2Mouse; its full set of keys makes it a keyboard, not a wheel
// mouse.
const SysfsDevice keyboardWithPointer{"Keyboard with nub", "usb-0000:00:14.0-4/input1", "17",
                                      "7 ff800000000 ff 0 0 ffefffff fffffffffffffffe", "143", "0", "0"};
const SysfsDevice powerButton{"Power Button", "LNXPWRBN/button/input0", "3", "10000000000000 0", "0", "0", "0"};

TEST(InputDevices, ClassifiesRecordedDevices) {
    const std::vector<std::pair<SysfsDevice, DeviceRole>> cases = {
        {ps2Mouse, DeviceRole::wheelPointer},       {usbMouse, DeviceRole::wheelPointer},
        {verticalOnlyMouse, DeviceRole::wheelPointer}, {ourClone, DeviceRole::clone},
        {atKeyboard, DeviceRole::keyboard},         {touchpad, DeviceRole::watched},
        {trackpoint, DeviceRole::watched},            {tabletPen, DeviceRole::other},
        {tabletWithWheel, DeviceRole::other},
        {keyboardWithPointer, DeviceRole::keyboard}, {powerButton, DeviceRole::other},
    };
    for (const auto& [device, role] : cases) {
        // phys is part of the trace because usbMouse and ourClone have the same name.
        SCOPED_TRACE(device.name + " at " + device.phys);
        EXPECT_EQ(classifyDevice(capabilitiesOf(device)).role, role);
    }
}

TEST(InputDevices, ParsesSysfsBitmaps) {
    struct Case {
        std::string text;
        // The width of one printed word, which the text itself does not tell, since leading zeros
        // are left out.
        std::size_t wordBits;
        std::optional<std::vector<std::size_t>> bits;
    };
    // Words come highest first: in "1 0" the 1 is bit 0 of the second word, so bit 64 with 64-bit
    // words and bit 32 with 32-bit ones. "0" is a valid empty set, whereas an empty text gives no
    // result. "123456789" has nine hex digits, which need 33 bits and do not fit a 32-bit word.
    const std::vector<Case> cases = {
        {"120013", 64, std::vector<std::size_t>{0, 1, 4, 17, 20}},
        {"1943\n", 64, std::vector<std::size_t>{0, 1, 6, 8, 11, 12}},
        {"1 0", 64, std::vector<std::size_t>{64}},
        {"1 0", 32, std::vector<std::size_t>{32}},
        {"8000000000000000 0", 64, std::vector<std::size_t>{63 + 64}},
        {"0", 64, std::vector<std::size_t>{}},
        {"", 64, std::nullopt},
        {"12g4", 64, std::nullopt},
        {"123456789", 32, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        std::optional<std::vector<std::size_t>> bits = parseSysfsBitmap(c.text, c.wordBits);
        // Sorted so that the test does not depend on the order in which the parser finds the bits.
        if (bits) std::sort(bits->begin(), bits->end());
        EXPECT_EQ(bits, c.bits);
    }

    std::bitset<KEY_CNT> keys;
    // Four words cover the codes 0 to 255. The lowest word ends in e, so bit 0, KEY_RESERVED, is
    // clear, and BTN_LEFT at 272 lies beyond them all.
    ASSERT_TRUE(readSysfsBitmap(atKeyboard.key, keys));
    EXPECT_TRUE(keys.test(KEY_ESC));
    EXPECT_TRUE(keys.test(KEY_A));
    EXPECT_TRUE(keys.test(KEY_LEFTMETA));
    EXPECT_FALSE(keys.test(KEY_RESERVED));
    EXPECT_FALSE(keys.test(BTN_LEFT));
}

TEST(InputDevices, LooksOnlyAtEventNodes) {
    for (const char* name : {"event0", "event12", "event255"}) EXPECT_TRUE(isEventNodeName(name)) << name;
    // The name must be "event" followed by digits and nothing else: no digits, a letter after them
    // or one before the word each rule it out.
    for (const char* name : {"event", "mice", "mouse0", "js0", "event1a", "by-id", "xevent3"}) {
        EXPECT_FALSE(isEventNodeName(name)) << name;
    }
}

// Fills in the facts that most cases share, so a case names only uinput, the devices and, where it
// matters, the source of the modifiers.
DeviceAccessReport setupWith(bool present, bool writable, std::vector<InputDeviceReport> devices,
                     ModifierSource modifiers = ModifierSource::keyboards) {
    DeviceAccessReport setup;
    setup.uinputNode = "/dev/uinput";
    setup.uinputPresent = present;
    setup.uinputWritable = writable;
    setup.devices = std::move(devices);
    setup.modifiers = modifiers;
    setup.hotplug = "watching /dev/input";
    return setup;
}

// Looks for a whole line anywhere in the description, so the order of the lines is not checked.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DeviceAccessReport, TrustNeedsUinputAndOneWheelMouseThatCanBeRead) {
    const InputDeviceReport mouse{"/dev/input/event3", "USB Mouse", DeviceRole::wheelPointer, true};
    const InputDeviceReport lockedMouse{"/dev/input/event4", "Other Mouse", DeviceRole::wheelPointer, false};
    const InputDeviceReport lockedKeyboard{"/dev/input/event0", "Keyboard", DeviceRole::keyboard, false};
    struct Case {
        std::string name;
        DeviceAccessReport setup;
        bool trusted, canPost;
    };
    // canPost() follows uinput alone, so it stays true when no mouse can be read. trusted() also
    // needs a readable wheel mouse, unless there is none at all: an empty list is true, a list
    // with only a locked mouse is false. The locked keyboard in the first case changes neither.
    const std::vector<Case> cases = {
        {"all granted", setupWith(true, true, {mouse, lockedKeyboard}), true, true},
        {"no uinput module", setupWith(false, false, {mouse}), false, false},
        {"uinput not writable", setupWith(true, false, {mouse}), false, false},
        // Another seat's mouse, or a node udev has not opened yet, pauses no one.
        {"one mouse of two not readable", setupWith(true, true, {mouse, lockedMouse}), true, true},
        {"no mouse readable", setupWith(true, true, {lockedMouse}), false, true},
        {"no mouse yet", setupWith(true, true, {}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.setup.trusted(), c.trusted);
        EXPECT_EQ(c.setup.canPost(), c.canPost);
    }
}

TEST(DeviceAccessReport, DescribesWhatIsMissing) {
    const InputDeviceReport mouse{"/dev/input/event3", "USB Mouse", DeviceRole::wheelPointer, true};
    // The empty name is there for the "(no name)" placeholder.
    const InputDeviceReport locked{"/dev/input/event4", "", DeviceRole::wheelPointer, false};
    const InputDeviceReport keyboard{"/dev/input/event0", "Keyboard", DeviceRole::keyboard, false};

    const std::vector<std::string> missing = describeDeviceAccess(setupWith(false, false, {}, ModifierSource::none));
    EXPECT_TRUE(hasLine(missing, "uinput: /dev/uinput is missing (load the uinput module)"));
    EXPECT_TRUE(hasLine(missing, "wheel mice: 0 found, 0 readable"));
    EXPECT_TRUE(hasLine(missing, "modifier keys: none readable; wheel events carry no modifiers, so Ctrl, Alt and "
                                 "Super do not bypass smoothing"));
    EXPECT_TRUE(hasLine(missing, "input: cannot be taken over"));

    // Two wheel mice of which one is readable give "2 found, 1 readable". The keyboard is counted
    // on the modifier line instead, as 0 of 1 since it cannot be read.
    const std::vector<std::string> partial = describeDeviceAccess(setupWith(true, true, {mouse, locked, keyboard}));
    EXPECT_TRUE(hasLine(partial, "uinput: /dev/uinput is writable"));
    EXPECT_TRUE(hasLine(partial, "wheel mice: 2 found, 1 readable"));
    EXPECT_TRUE(hasLine(partial, "  /dev/input/event3  USB Mouse  mouse, smoothed"));
    EXPECT_TRUE(hasLine(partial, "  /dev/input/event4  (no name)  mouse, smoothed, not readable"));
    EXPECT_TRUE(hasLine(partial, "modifier keys: from 0 of 1 keyboards (modifier keys only)"));
    EXPECT_TRUE(hasLine(partial, "new devices: watching /dev/input"));

    // With an external source the modifier line does not count keyboards, so the setup needs none.
    const std::vector<std::string> x11 = describeDeviceAccess(setupWith(true, true, {mouse}, ModifierSource::external));
    EXPECT_TRUE(hasLine(x11, "modifier keys: from the X server's keyboard state"));
    EXPECT_TRUE(hasLine(x11, "input: can be taken over"));
}

} // namespace
} // namespace rovelin

namespace rovelin {
namespace {

TEST(DeviceAccessReport, TheMiceCanBeTakenOverWhereOneCanBeRead) {
    struct Case {
        const char* name;
        bool uinputWritable;
        std::size_t mice, readable;
        bool want;
    };
    // Writable uinput is required throughout. Beyond that, no mouse at all is fine and one
    // readable mouse is enough, but 2 mice with 0 readable is not.
    const Case cases[] = {
        {"no uinput, nothing", false, 1, 1, false},
        {"no mouse yet", true, 0, 0, true},
        {"every mouse readable", true, 2, 2, true},
        {"another seat's mouse unreadable pauses no one", true, 2, 1, true},
        {"no mouse readable", true, 2, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(inputCanBeTakenOver(c.uinputWritable, c.mice, c.readable), c.want) << c.name;
}

} // namespace
} // namespace rovelin
