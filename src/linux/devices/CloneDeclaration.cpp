/*
 * Builds the description of a clone by asking libevdev what the source mouse has: identity first,
 * then properties, then the input codes with their axis ranges. The wheel codes come last, added
 * where the mouse lacks them. It creates no device itself.
 */
#include "CloneDeclaration.h"

#include "DeviceRoles.h"

#include <libevdev/libevdev.h>

#include <algorithm>

namespace rovelin {

UinputSpec cloneSpecOf(const libevdev* source, const std::string& node) {
    UinputSpec spec;
    // libevdev may have no name to give, and a std::string must not be built from null.
    spec.name = libevdev_get_name(source) ? libevdev_get_name(source) : "";
    spec.phys = std::string(clonePhysPrefix) + ":" + node;
    spec.bustype = static_cast<std::uint16_t>(libevdev_get_id_bustype(source));
    spec.vendor = static_cast<std::uint16_t>(libevdev_get_id_vendor(source));
    spec.product = static_cast<std::uint16_t>(libevdev_get_id_product(source));
    spec.version = static_cast<std::uint16_t>(libevdev_get_id_version(source));
    // INPUT_PROP_MAX is itself a valid property number, hence the inclusive bound; the code loop
    // below includes its maximum for the same reason.
    for (unsigned property = 0; property <= INPUT_PROP_MAX; ++property) {
        if (libevdev_has_property(source, property)) spec.properties.push_back(static_cast<std::uint16_t>(property));
    }
    // Input only: no repeat (the source's repeats are forwarded), no LEDs,
    // sound or force feedback, which would flow back into the clone.
    for (unsigned type : {EV_KEY, EV_REL, EV_ABS, EV_MSC, EV_SW}) {
        if (!libevdev_has_event_type(source, type)) continue;
        const int max = libevdev_event_type_get_max(type);
        for (int code = 0; code <= max; ++code) {
            const auto c = static_cast<unsigned>(code);
            if (!libevdev_has_event_code(source, type, c)) continue;
            spec.codes.emplace_back(static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(c));
            if (type == EV_ABS) {
                // The range goes along with the axis code, since uinput needs both to declare an
                // absolute axis.
                if (const input_absinfo* info = libevdev_get_abs_info(source, c)) {
                    spec.absolute.emplace_back(static_cast<std::uint16_t>(c), *info);
                }
            }
        }
    }
    // Frames go out on both wheels, hi-res and in notches.
    for (unsigned code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
        const std::pair<std::uint16_t, std::uint16_t> entry{EV_REL, static_cast<std::uint16_t>(code)};
        // Skips codes copied above, so none is listed twice: a mouse with REL_WHEEL alone gains
        // the other three.
        if (std::find(spec.codes.begin(), spec.codes.end(), entry) == spec.codes.end()) spec.codes.push_back(entry);
    }
    return spec;
}

} // namespace rovelin
