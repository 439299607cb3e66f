// Device roles over a table of real devices: from udev's properties and from
// the capabilities alone, which must agree but where only udev can know.

#include "DeviceRoles.h"
#include "DeviceAccessReport.h"
#include "WatchedPointer.h"

#include "fixtures/RealDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace rovelin {
namespace {

using fixtures::RealDevice;

// Turns a row of the device table into the capability bits that classifyDevice and inputTagsOf
// work on. Every row gets the same physical path, so no role can come from that; the clone test
// sets its own.
DeviceCapabilities capabilitiesOf(const RealDevice& d) {
    DeviceCapabilities c;
    c.name = d.name;
    c.phys = "usb-0000:00:14.0-1/input0";
    c.bustype = d.bustype;
    c.types.set(EV_SYN);
    for (const fixtures::Codes& codes : d.codes) {
        c.types.set(codes.type);
        // The larger of the two bounds lets a row name a single code: with first 272 and last 0
        // the loop still runs once, for 272.
        for (unsigned code = codes.first; code <= std::max(codes.first, codes.last); ++code) {
            // For types other than keys and relative axes only the type bit is kept and the codes
            // are passed over.
            switch (codes.type) {
            case EV_KEY: c.keys.set(code); break;
            case EV_REL: c.relative.set(code); break;
            default: break;
            }
        }
    }
    // Absolute axes have a list of their own, so their type bit is set here, and only if the
    // device has at least one.
    if (!d.axes.empty()) c.types.set(EV_ABS);
    for (const fixtures::Axis& axis : d.axes) c.absolute.set(axis.code);
    for (std::uint16_t property : d.properties) c.properties.set(property);
    return c;
}

// Splits the text at white space and each word at its first equals sign, keeping the order.
// "ID_INPUT=1 ID_INPUT_MOUSE=0" gives two pairs; a word without the sign becomes a name with an
// empty value. A value cannot contain spaces.
UdevProperties propertiesOf(const std::string& text) {
    UdevProperties properties;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        properties.emplace_back(word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1));
    }
    return properties;
}

TEST(DeviceRoles, RealDevicesWithAndWithoutUdev) {
    for (const RealDevice& d : fixtures::realDevices()) {
        SCOPED_TRACE(d.name + " [" + d.udev + "]");
        const DeviceCapabilities capabilities = capabilitiesOf(d);
        const InputTags recorded = inputTagsFromUdev(propertiesOf(d.udev));
        EXPECT_EQ(describeDevice(classifyDevice(capabilities, recorded)), d.role);
        // An empty withoutUdev column means that the role is the same either way.
        const std::string withoutUdev = d.withoutUdev.empty() ? d.role : d.withoutUdev;
        EXPECT_EQ(describeDevice(classifyDevice(capabilities)), withoutUdev);
        // A difference is only ever one the table explains.
        EXPECT_EQ(d.withoutUdev.empty(), d.becauseOnlyUdev.empty());

        // The capability rules tag the device as udev does, but for what only udev knows.
        InputTags known = recorded;
        // Capabilities alone are expected to give the input tag and neither the trackball nor the
        // ignored tag, whatever udev recorded. These three are set to that before the comparison,
        // and the other tags have to agree as they are.
        known.input = true;
        known.trackball = false;
        known.ignored = false;
        EXPECT_EQ(describeTags(inputTagsOf(capabilities)), describeTags(known));
    }
}

TEST(DeviceRoles, TheTableCoversEveryRole) {
    std::set<DeviceRole> roles;
    for (const RealDevice& d : fixtures::realDevices()) {
        roles.insert(classifyDevice(capabilitiesOf(d), inputTagsFromUdev(propertiesOf(d.udev))).role);
    }
    // Whole sets are compared, so a role that disappears from the table fails as much as a new
    // one. The clone role is absent because it has a test of its own.
    EXPECT_EQ(roles, (std::set<DeviceRole>{DeviceRole::other, DeviceRole::wheelPointer, DeviceRole::keyboard,
                                           DeviceRole::watched, DeviceRole::ignored}));
}

TEST(DeviceRoles, OurClonesStayOursWhateverUdevSays) {
    DeviceCapabilities clone = capabilitiesOf(fixtures::realDevices().front());
    // The path is the only thing changed on an ordinary device, so it alone must decide the role,
    // even against udev's mouse tag.
    clone.phys = "rovelin-clone:/dev/input/event5";
    EXPECT_EQ(classifyDevice(clone).role, DeviceRole::clone);
    EXPECT_EQ(classifyDevice(clone, inputTagsFromUdev(propertiesOf("ID_INPUT=1 ID_INPUT_MOUSE=1"))).role,
              DeviceRole::clone);
}

TEST(DeviceRoles, UdevValues) {
    struct Case {
        const char* properties;
        bool mouse, ignored;
    };
    // The mouse tag and the ignored tag are read independently: ID_INPUT=0 with ID_INPUT_MOUSE=1
    // sets both. A device counts as ignored when ID_INPUT is 0 or missing, or when
    // LIBINPUT_IGNORE_DEVICE is "yes", but not when that is "0".
    const Case cases[] = {
        {"ID_INPUT=1 ID_INPUT_MOUSE=1", true, false},
        {"ID_INPUT=1 ID_INPUT_MOUSE=0", false, false},
        {"ID_INPUT=1 ID_INPUT_MOUSE=1 LIBINPUT_IGNORE_DEVICE=0", true, false},
        {"ID_INPUT=1 ID_INPUT_MOUSE=1 LIBINPUT_IGNORE_DEVICE=yes", true, true},
        {"ID_INPUT=0 ID_INPUT_MOUSE=1", true, true},
        {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        const InputTags tags = inputTagsFromUdev(propertiesOf(c.properties));
        EXPECT_EQ(tags.mouse, c.mouse);
        EXPECT_EQ(tags.ignored, c.ignored);
    }
}

TEST(DeviceRoles, WatchedPointersTellTheirWheel) {
    // A touch-surface mouse is watched: its scrolls reach the desktop as they come and end a glide.
    WatchedPointerReader reader;
    // One wheel step comes as a coarse 1 and a fine 120 in the same report, and the two must give
    // one notice, not two.
    auto notices = reader.apply(EvdevReport{{EV_REL, REL_WHEEL, 1}, {EV_REL, REL_WHEEL_HI_RES, 120}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, EventType::scrollWheel);
    EXPECT_TRUE(notices[0].continuousScroll);
    // Pointer motion and a wheel step of 0 are no scroll and give no notice.
    EXPECT_TRUE(reader.apply(EvdevReport{{EV_REL, REL_X, 3}, {EV_REL, REL_WHEEL, 0}}).empty());
}

TEST(DeviceRoles, CheckListsEveryDeviceInWords) {
    DeviceAccessReport setup;
    setup.uinputNode = "/dev/uinput";
    setup.uinputPresent = setup.uinputWritable = true;
    setup.modifiers = ModifierSource::keyboards;
    // The lid switch and the touchpad are both marked as not readable, but only the touchpad's
    // line says so, since a device left alone need not be read. The empty name checks the "(no
    // name)" text.
    setup.devices = {
        {"/dev/input/event3", "QEMU QEMU USB Tablet", DeviceRole::wheelPointer, true, DeviceKind::mouse},
        {"/dev/input/event4", "SynPS/2 Synaptics TouchPad", DeviceRole::watched, false, DeviceKind::touchpad},
        {"/dev/input/event0", "AT Translated Set 2 keyboard", DeviceRole::keyboard, true, DeviceKind::keyboard},
        {"/dev/input/event1", "Lid Switch", DeviceRole::other, false, DeviceKind::switches},
        {"/dev/input/event7", "", DeviceRole::ignored, true, DeviceKind::mouse},
    };
    const std::vector<std::string> lines = describeDeviceAccess(setup);
    for (const char* line : {"devices:", "  /dev/input/event3  QEMU QEMU USB Tablet  mouse, smoothed",
                             "  /dev/input/event4  SynPS/2 Synaptics TouchPad  touchpad, watched, not readable",
                             "  /dev/input/event0  AT Translated Set 2 keyboard  keyboard, modifiers read",
                             "  /dev/input/event1  Lid Switch  switch, left alone",
                             "  /dev/input/event7  (no name)  mouse, ignored by the system"}) {
        // Looks for the exact line anywhere in the list, so the order of the lines is not checked.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // Beside the service, whether the user can read a device is no matter.
    const std::vector<std::string> service = describeDevices(setup, false);
    EXPECT_NE(std::find(service.begin(), service.end(), "  /dev/input/event4  SynPS/2 Synaptics TouchPad  touchpad, watched"),
              service.end());
    // One line for each device and one more; a device left out or listed twice would change the
    // sum.
    EXPECT_EQ(service.size(), setup.devices.size() + 1);

    // With modifiers from elsewhere the same readable keyboard has no use, so its line changes
    // from "modifiers read" to "left alone".
    setup.modifiers = ModifierSource::external;
    const std::vector<std::string> x11 = describeDeviceAccess(setup);
    EXPECT_NE(std::find(x11.begin(), x11.end(), "  /dev/input/event0  AT Translated Set 2 keyboard  keyboard, left alone"),
              x11.end());
}

} // namespace
} // namespace rovelin
