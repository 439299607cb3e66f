/*
 * Takes a single snapshot of the enabled slave pointers: for each its name, its vertical scroll
 * increment and what its driver's properties tell. The display, the extension and its version are
 * checked first, and a failure there gives nothing, whereas a server without a matching pointer
 * gives facts with an empty list. The display is held by a unique_ptr, so each return closes it.
 */
#include "X11ScrollReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>
#include <memory>

namespace rovelin {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Reads the first 8-bit item of a device property; nothing when it has none.
std::optional<bool> flagProperty(Display* display, int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length of 1 means one 32-bit unit, room for four 8-bit items, of which the first is
    // used. False leaves the property in place on the server.
    const Status read =
        XIGetProperty(display, device, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
    std::optional<bool> value;
    // Items of another format are refused, since their first byte alone would not be the value. No
    // value stays distinct from a value of false.
    if (read == Success && format == 8 && items >= 1 && data) value = data[0] != 0;
    if (data) XFree(data);
    return value;
}

void readProperties(Display* display, int device, X11PointerFacts& pointer) {
    int count = 0;
    Atom* atoms = XIListProperties(display, device, &count);
    if (!atoms) return;
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, atoms[i]);
        if (!name) continue;
        // 9 and 6 are the prefix lengths with their space. libinput wins in whatever order the
        // names come: it overwrites evdev, while evdev is set only if the driver is still unknown.
        if (std::strncmp(name, "libinput ", 9) == 0) pointer.driver = X11PointerDriver::libinput;
        else if (std::strncmp(name, "Evdev ", 6) == 0 && pointer.driver == X11PointerDriver::unknown)
            pointer.driver = X11PointerDriver::evdev;
        if (std::strcmp(name, "libinput High Resolution Wheel Scroll Enabled") == 0) {
            pointer.highResolutionWheel = flagProperty(display, device, atoms[i]);
        }
        XFree(name);
    }
    XFree(atoms);
}

} // namespace

std::optional<X11ScrollFacts> readX11ScrollValuators(const std::string& displayName) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()));
    if (!display) return std::nullopt;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return std::nullopt;
    // Scroll classes came with XInput 2.1.
    int major = 2;
    int minor = 2;
    // The call takes the version we support and overwrites it with the one the server will use: an
    // answer of 2.0 is refused, 2.1 passes.
    if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        return std::nullopt;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display.get(), XIAllDevices, &count);
    if (!devices) return std::nullopt;
    X11ScrollFacts facts;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        // Leaves out master pointers, which stand for the slaves attached to them, as well as
        // keyboards and floating devices.
        if (device.use != XISlavePointer || !device.enabled) continue;
        X11PointerFacts pointer;
        pointer.name = device.name ? device.name : "";
        for (int c = 0; c < device.num_classes; ++c) {
            // The classes share only a common header, so the type must be checked before the cast.
            if (device.classes[c]->type != XIScrollClass) continue;
            const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(device.classes[c]);
            // A device without a vertical scroll class keeps the field's initial value and is
            // still listed.
            if (scroll->scroll_type == XIScrollTypeVertical) pointer.verticalIncrement = scroll->increment;
        }
        readProperties(display.get(), device.deviceid, pointer);
        facts.pointers.push_back(std::move(pointer));
    }
    XIFreeDeviceInfo(devices);
    return facts;
}

} // namespace rovelin
