/*
 * Decides whether input can be taken over and puts the gathered device facts into printable lines.
 * describeDeviceAccess builds the whole text: uinput first, then the mouse count, the device list
 * from describeDevices, the modifier source and the verdict of trusted(). Nothing is probed here,
 * so the lines are only as fresh as the report passed in.
 */
#include "DeviceAccessReport.h"

#include <algorithm>

namespace rovelin {

bool inputCanBeTakenOver(bool uinputWritable, std::size_t wheelMice, std::size_t readableWheelMice) {
    // One readable mouse out of three is enough, none out of two is not, and no mouse at all
    // passes, so that one plugged in later can be taken.
    return uinputWritable && (wheelMice == 0 || readableWheelMice > 0);
}

bool DeviceAccessReport::trusted() const {
    const auto mice = std::count_if(devices.begin(), devices.end(),
                                    [](const InputDeviceReport& d) { return d.role == DeviceRole::wheelPointer; });
    const auto readable = std::count_if(devices.begin(), devices.end(), [](const InputDeviceReport& d) {
        return d.role == DeviceRole::wheelPointer && d.readable;
    });
    // canPost() also asks for the node to be present, so a writable flag alone does not count.
    return inputCanBeTakenOver(canPost(), static_cast<std::size_t>(mice), static_cast<std::size_t>(readable));
}

std::vector<std::string> describeDevices(const DeviceAccessReport& setup, bool withAccess) {
    std::vector<std::string> lines;
    if (!setup.devices.empty()) lines.push_back("devices:");
    for (const InputDeviceReport& d : setup.devices) {
        std::string words = describeDevice({d.kind, d.role});
        // The X server's keyboard state stands in for every keyboard.
        if (d.role == DeviceRole::keyboard && setup.modifiers == ModifierSource::external) {
            words = "keyboard, left alone";
        }
        // Only roles whose events are read get this remark; for a device left alone or ignored,
        // lack of access changes nothing.
        if (withAccess && !d.readable &&
            (d.role == DeviceRole::wheelPointer || d.role == DeviceRole::keyboard || d.role == DeviceRole::watched)) {
            words += ", not readable";
        }
        lines.push_back("  " + d.node + "  " + (d.name.empty() ? "(no name)" : d.name) + "  " + words);
    }
    return lines;
}

std::vector<std::string> describeDeviceAccess(const DeviceAccessReport& setup) {
    std::vector<std::string> lines;
    if (!setup.uinputPresent) {
        lines.push_back("uinput: " + setup.uinputNode + " is missing (load the uinput module)");
    } else if (!setup.uinputWritable) {
        lines.push_back("uinput: " + setup.uinputNode + " is not writable by you");
    } else {
        lines.push_back("uinput: " + setup.uinputNode + " is writable");
    }

    std::size_t pointers = 0, readablePointers = 0, keyboards = 0, readableKeyboards = 0;
    for (const InputDeviceReport& d : setup.devices) {
        if (d.role == DeviceRole::wheelPointer) {
            ++pointers;
            // The flag adds 0 or 1, so the readable count cannot exceed the number found.
            readablePointers += d.readable;
        } else if (d.role == DeviceRole::keyboard) {
            ++keyboards;
            readableKeyboards += d.readable;
        }
    }
    lines.push_back("wheel mice: " + std::to_string(pointers) + " found, " + std::to_string(readablePointers) +
                    " readable");
    // Access remarks are on by default here, and with no devices this adds nothing, not even the
    // heading.
    for (std::string& line : describeDevices(setup)) lines.push_back(std::move(line));

    switch (setup.modifiers) {
    case ModifierSource::external:
        lines.push_back("modifier keys: from the X server's keyboard state");
        break;
    case ModifierSource::keyboards:
        // The counts cover only devices in the keyboard role: with three found and one readable it
        // says "from 1 of 3 keyboards".
        lines.push_back("modifier keys: from " + std::to_string(readableKeyboards) + " of " +
                        std::to_string(keyboards) + " keyboards (modifier keys only)");
        break;
    case ModifierSource::none:
        lines.push_back("modifier keys: none readable; wheel events carry no modifiers, so Ctrl, Alt and Super "
                        "do not bypass smoothing");
        break;
    }
    if (!setup.hotplug.empty()) lines.push_back("new devices: " + setup.hotplug);
    lines.push_back(std::string("input: ") + (setup.trusted() ? "can be taken over" : "cannot be taken over"));
    return lines;
}

} // namespace rovelin
