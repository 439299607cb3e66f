#include "WlrForeignToplevel.h"

// The interface tables libwayland marshals by. Signatures: a leading digit is
// the version a message came with, `?` marks a nullable argument; `types`
// names the interface of each object or new_id argument, in order.

namespace {

const wl_interface* none[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* handleArgument[] = {&zwlr_foreign_toplevel_handle_v1_interface};
const wl_interface* outputArgument[] = {&wl_output_interface};
const wl_interface* seatArgument[] = {&wl_seat_interface};
const wl_interface* rectangleArguments[] = {&wl_surface_interface, nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {
    {"stop", "", none},
};
const wl_message managerEvents[] = {
    {"toplevel", "n", handleArgument},
    {"finished", "", none},
};

const wl_message handleRequests[] = {
    {"set_maximized", "", none},
    {"unset_maximized", "", none},
    {"set_minimized", "", none},
    {"unset_minimized", "", none},
    {"activate", "o", seatArgument},
    {"close", "", none},
    {"set_rectangle", "oiiii", rectangleArguments},
    {"destroy", "", none},
    {"set_fullscreen", "2?o", outputArgument},
    {"unset_fullscreen", "2", none},
};
const wl_message handleEvents[] = {
    {"title", "s", none},
    {"app_id", "s", none},
    {"output_enter", "o", outputArgument},
    {"output_leave", "o", outputArgument},
    {"state", "a", none},
    {"done", "", none},
    {"closed", "", none},
    {"parent", "3?o", handleArgument},
};

} // namespace

const wl_interface zwlr_foreign_toplevel_manager_v1_interface = {
    "zwlr_foreign_toplevel_manager_v1", 3, 1, managerRequests, 2, managerEvents,
};

const wl_interface zwlr_foreign_toplevel_handle_v1_interface = {
    "zwlr_foreign_toplevel_handle_v1", 3, 10, handleRequests, 8, handleEvents,
};
