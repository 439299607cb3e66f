/*
 * Sorts an input node into a device class, preferring the tags udev recorded and falling back to
 * its capabilities when readUdevProperties() returns nothing.
 */
#include "UdevProperties.h"

#ifdef ROVELIN_WITH_LIBUDEV
#include <libudev.h>
#endif

namespace rovelin {

std::optional<UdevProperties> readUdevProperties(const std::string& sysClassInput, const std::string& name) {
#ifdef ROVELIN_WITH_LIBUDEV
    // A fake tree (tests) must never borrow the real device of the same name.
    if (sysClassInput != "/sys/class/input" || !isEventNodeName(name)) return std::nullopt;
    udev* context = udev_new();
    if (!context) return std::nullopt;
    std::optional<UdevProperties> properties;
    const std::string path = sysClassInput + "/" + name;
    if (udev_device* device = udev_device_new_from_syspath(context, path.c_str())) {
        // Not initialized: udevd has not run its rules for it (or there is no udevd).
        if (udev_device_get_is_initialized(device) > 0) {
            // Set before the loop, so an initialized device without properties yields an empty
            // list rather than nothing, and classifyNode() still asks for its tags.
            properties.emplace();
            udev_list_entry* entry = udev_device_get_properties_list_entry(device);
            for (; entry; entry = udev_list_entry_get_next(entry)) {
                const char* key = udev_list_entry_get_name(entry);
                const char* value = udev_list_entry_get_value(entry);
                if (key) properties->emplace_back(key, value ? value : "");
            }
        }
        // Only after the loop: the entries and their strings belong to the device.
        udev_device_unref(device);
    }
    udev_unref(context);
    return properties;
#else
    (void)sysClassInput;
    (void)name;
    // Built without libudev, every node is classified by its capabilities alone.
    return std::nullopt;
#endif
}

DeviceClass classifyNode(const std::string& sysClassInput, const std::string& name,
                         const DeviceCapabilities& capabilities) {
    // Stays empty when udev has no answer, which tells classifyDevice() to go by the capabilities.
    std::optional<InputTags> tags;
    if (std::optional<UdevProperties> properties = readUdevProperties(sysClassInput, name)) {
        tags = inputTagsFromUdev(*properties);
    }
    return classifyDevice(capabilities, tags);
}

} // namespace rovelin
