#pragma once

// What a device is, in udev's terms: the ID_INPUT_* properties udev sets for
// an input node, and whether libinput was told to ignore it. Read from udev
// where it has recorded the device; worked out from the capabilities by the
// same rules where it has not (no udevd: the VM, containers). Pure.

#include <string>
#include <utility>
#include <vector>

namespace rovelin {

struct DeviceCapabilities;

struct InputTags {
    bool input = false;         // ID_INPUT: udev took it for an input device at all
    bool mouse = false;         // ID_INPUT_MOUSE, relative or absolute
    bool touchpad = false;      // ID_INPUT_TOUCHPAD
    bool tablet = false;        // ID_INPUT_TABLET
    bool tabletPad = false;     // ID_INPUT_TABLET_PAD
    bool touchscreen = false;   // ID_INPUT_TOUCHSCREEN
    bool keyboard = false;      // ID_INPUT_KEYBOARD: a typing keyboard
    bool key = false;           // ID_INPUT_KEY: some keys
    bool pointingStick = false; // ID_INPUT_POINTINGSTICK
    bool trackball = false;     // ID_INPUT_TRACKBALL (hwdb only)
    bool joystick = false;      // ID_INPUT_JOYSTICK
    bool switches = false;      // ID_INPUT_SWITCH
    bool accelerometer = false; // ID_INPUT_ACCELEROMETER
    bool ignored = false;       // LIBINPUT_IGNORE_DEVICE, or no ID_INPUT

    friend bool operator==(const InputTags&, const InputTags&) = default;
};

// A device's udev properties, name and value, as udev lists them.
using UdevProperties = std::vector<std::pair<std::string, std::string>>;

// The tags of a device udev has recorded. A device udev does not call an
// input device (no ID_INPUT) is one the desktop never uses: ignored.
InputTags inputTagsFromUdev(const UdevProperties& properties);

// The tags udev's input_id would give a device with these capabilities. What
// only udev's hardware database or local rules say (trackball, ignored) is
// never set here.
InputTags inputTagsOf(const DeviceCapabilities& capabilities);

// "ID_INPUT_MOUSE ID_INPUT_KEY" and the like, for messages; "none" when empty.
std::string describeTags(const InputTags& tags);

} // namespace rovelin
