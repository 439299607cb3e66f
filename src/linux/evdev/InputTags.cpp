/*
 * Produces the same InputTags from two sources, udev's recorded properties or a device's raw
 * capability bits, and prints them as text. With udev's list the values are copied one by one.
 * With capabilities the tags are derived in a fixed order: sensors leave early, then come absolute
 * and touch devices, then mice, which depend on what was found so far, then a correction of the
 * joystick tag, and last the keys. Later steps read tags set by earlier ones, so the order of the
 * blocks is part of the rules.
 */
#include "InputTags.h"

#include "DeviceRoles.h"

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace rovelin {

namespace {
bool flag(std::string_view value) { return value == "1"; }

// Both ends are included, so callers pass the start of the next block minus one. The bitset's test
// throws for a code beyond its size.
template <std::size_t N>
bool any(const std::bitset<N>& bits, int first, int last) {
    for (int code = first; code <= last; ++code) {
        if (bits.test(static_cast<std::size_t>(code))) return true;
    }
    return false;
}

template <std::size_t N>
int count(const std::bitset<N>& bits, int first, int last) {
    int n = 0;
    for (int code = first; code <= last; ++code) n += bits.test(static_cast<std::size_t>(code)) ? 1 : 0;
    return n;
}
} // namespace

// Tags whose property is missing stay false, and a name listed twice takes its last value.
InputTags inputTagsFromUdev(const UdevProperties& properties) {
    InputTags tags;
    bool ignore = false;
    for (const auto& [name, value] : properties) {
        if (name == "ID_INPUT") tags.input = flag(value);
        else if (name == "ID_INPUT_MOUSE") tags.mouse = flag(value);
        else if (name == "ID_INPUT_TOUCHPAD") tags.touchpad = flag(value);
        else if (name == "ID_INPUT_TABLET") tags.tablet = flag(value);
        else if (name == "ID_INPUT_TABLET_PAD") tags.tabletPad = flag(value);
        else if (name == "ID_INPUT_TOUCHSCREEN") tags.touchscreen = flag(value);
        else if (name == "ID_INPUT_KEYBOARD") tags.keyboard = flag(value);
        else if (name == "ID_INPUT_KEY") tags.key = flag(value);
        else if (name == "ID_INPUT_POINTINGSTICK") tags.pointingStick = flag(value);
        else if (name == "ID_INPUT_TRACKBALL") tags.trackball = flag(value);
        else if (name == "ID_INPUT_JOYSTICK") tags.joystick = flag(value);
        else if (name == "ID_INPUT_SWITCH") tags.switches = flag(value);
        else if (name == "ID_INPUT_ACCELEROMETER") tags.accelerometer = flag(value);
        // libinput ignores the device for any value but "0".
        else if (name == "LIBINPUT_IGNORE_DEVICE") ignore = value != "0";
    }
    // Settled after the loop because the properties may come in any order. A list with
    // ID_INPUT_MOUSE=1 but no ID_INPUT gives a mouse that is also ignored.
    tags.ignored = ignore || !tags.input;
    return tags;
}

InputTags inputTagsOf(const DeviceCapabilities& c) {
    InputTags tags;
    tags.input = true;
    const auto& keys = c.keys;
    const auto& abs = c.absolute;
    const bool hasKeys = c.types.test(EV_KEY);
    const bool absXY = abs.test(ABS_X) && abs.test(ABS_Y);

    // A sensor: three absolute axes and no keys at all. Nothing else is said of it.
    if (c.properties.test(INPUT_PROP_ACCELEROMETER) || (!hasKeys && absXY && abs.test(ABS_Z))) {
        tags.accelerometer = true;
        return tags;
    }

    const bool pen = keys.test(BTN_TOOL_PEN);
    const bool stylus = keys.test(BTN_STYLUS);
    // A pen tablet may report fingers too, so a finger tool counts towards a touchpad only where
    // there is no pen.
    const bool fingerOnly = keys.test(BTN_TOOL_FINGER) && !pen;
    const bool direct = c.properties.test(INPUT_PROP_DIRECT);
    const bool touch = keys.test(BTN_TOUCH);
    // The range is the whole mouse block, from BTN_MOUSE (the same code as BTN_LEFT) up to the
    // code just before the joystick block.
    const bool mouseButton = any(keys, BTN_MOUSE, BTN_JOYSTICK - 1);
    const bool relXY = c.types.test(EV_REL) && c.relative.test(REL_X) && c.relative.test(REL_Y);
    const bool wheel = c.types.test(EV_REL) && (c.relative.test(REL_WHEEL) || c.relative.test(REL_HWHEEL));
    const bool padButtons = keys.test(BTN_0) && keys.test(BTN_1) && !pen;
    // Nodes that declare every absolute axis up to the slots have no real touch points.
    const bool multitouch = abs.test(ABS_MT_POSITION_X) && abs.test(ABS_MT_POSITION_Y) &&
                            !(abs.test(ABS_MT_SLOT) && abs.test(ABS_MT_SLOT - 1));

    // A mouse with more buttons than the mouse block holds runs into the
    // joystick block: then those are no joystick buttons.
    int joystickButtons = 0;
    if (!keys.test(BTN_JOYSTICK - 1)) {
        joystickButtons = count(keys, BTN_JOYSTICK, BTN_DIGI - 1) + count(keys, BTN_TRIGGER_HAPPY1, BTN_TRIGGER_HAPPY40) +
                          count(keys, BTN_DPAD_UP, BTN_DPAD_RIGHT);
    }
    // Starts at ABS_RX, so X, Y and Z do not count: a plain absolute pointer gets no joystick axes
    // from its position.
    const int joystickAxes = count(abs, ABS_RX, ABS_PRESSURE - 1);

    bool absoluteMouse = false;
    // The first match wins. A touchpad with BTN_LEFT also has a mouse button, so the finger test
    // must come before the absolute mouse, and a touchscreen is only considered once there is no
    // mouse button.
    if (absXY) {
        if (pen || stylus) tags.tablet = true;
        else if (fingerOnly && !direct) tags.touchpad = true;
        else if (mouseButton) absoluteMouse = true; // the pointers of virtual machines
        else if (touch || direct) tags.touchscreen = true;
        else if (joystickButtons > 0 || joystickAxes > 0) tags.joystick = true;
    } else if (joystickButtons > 0 || joystickAxes > 0) {
        tags.joystick = true;
    }
    // Runs besides the block above, for nodes that have only multitouch axes or both kinds. It
    // adds tags and clears none.
    if (multitouch) {
        if (pen || stylus) tags.tablet = true;
        else if (fingerOnly && !direct) tags.touchpad = true;
        else if (touch || direct) tags.touchscreen = true;
    }
    if (tags.tablet && padButtons) tags.tabletPad = true;
    // A pad without a pen tool and without relative motion is known by its numbered buttons and
    // its wheel. It becomes a tablet as well, which also keeps it from being a mouse below.
    if (padButtons && wheel && !relXY) tags.tablet = tags.tabletPad = true;

    // Buttons without absolute X and Y are enough for a mouse, even with no relative axes. The
    // joystick tag is read here before its correction below, so a device cleared of it there still
    // does not become a relative mouse.
    const bool relativeMouse = !tags.tablet && !tags.touchpad && !tags.joystick && mouseButton && (relXY || !absXY);
    tags.mouse = relativeMouse || absoluteMouse;
    tags.pointingStick = c.properties.test(INPUT_PROP_POINTING_STICK) || (relativeMouse && c.bustype == BUS_I2C);

    // Keyboards often declare a few stray joystick buttons or axes.
    if (tags.joystick) {
        // Four of these ten keys, spread over a keyboard, outweigh the joystick evidence. So does
        // too little evidence: one button and no axis make 1, below 2, and the tag goes; one
        // button and one axis make 2 and keep it, unless four of the keys are there.
        int keyboardKeys = 0;
        for (int key : {KEY_LEFTCTRL, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_INSERT, KEY_MUTE, KEY_CALC, KEY_FILE, KEY_MAIL,
                        KEY_PLAYPAUSE, KEY_BRIGHTNESSDOWN}) {
            keyboardKeys += keys.test(static_cast<std::size_t>(key)) ? 1 : 0;
        }
        if (keyboardKeys >= 4 || joystickButtons + joystickAxes < 2) tags.joystick = false;
    }

    // KEY_ESC is 1 and KEY_S is 31, so all 31 codes in between must be present for a typing
    // keyboard. A single one missing leaves only the key tag.
    if (hasKeys) {
        // Keys proper, below the buttons, or in the two blocks of keys above them.
        tags.key = any(keys, KEY_ESC, BTN_MISC - 1) ||
                   any(keys, KEY_OK, BTN_DPAD_UP - 1) || any(keys, KEY_ALS_TOGGLE, BTN_TRIGGER_HAPPY - 1);
        // Escape, the digits and the first letters: a keyboard one types on.
        tags.keyboard = count(keys, KEY_ESC, KEY_S) == KEY_S - KEY_ESC + 1;
    }
    // Read after the joystick correction, so a wheel node that just lost that tag can still count
    // as keys. The tablet pad needs no mention, since it is set only together with the tablet.
    const bool pointer = tags.tablet || tags.mouse || tags.touchpad || tags.touchscreen || tags.joystick ||
                         tags.pointingStick;
    // A node with a wheel and nothing else counts as keys.
    if (!pointer && !tags.key && !tags.keyboard && wheel) tags.key = true;
    tags.switches = c.types.test(EV_SW);
    return tags;
}

// The table's order is the order of the text. The input tag is not in it, so a device with nothing
// but ID_INPUT prints "none".
std::string describeTags(const InputTags& tags) {
    const std::array<std::pair<bool, const char*>, 13> names = {{
        {tags.mouse, "ID_INPUT_MOUSE"},
        {tags.touchpad, "ID_INPUT_TOUCHPAD"},
        {tags.tablet, "ID_INPUT_TABLET"},
        {tags.tabletPad, "ID_INPUT_TABLET_PAD"},
        {tags.touchscreen, "ID_INPUT_TOUCHSCREEN"},
        {tags.keyboard, "ID_INPUT_KEYBOARD"},
        {tags.key, "ID_INPUT_KEY"},
        {tags.pointingStick, "ID_INPUT_POINTINGSTICK"},
        {tags.trackball, "ID_INPUT_TRACKBALL"},
        {tags.joystick, "ID_INPUT_JOYSTICK"},
        {tags.switches, "ID_INPUT_SWITCH"},
        {tags.accelerometer, "ID_INPUT_ACCELEROMETER"},
        {tags.ignored, "ignored"},
    }};
    std::string text;
    for (const auto& [set, name] : names) {
        if (!set) continue;
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text.empty() ? "none" : text;
}

} // namespace rovelin
