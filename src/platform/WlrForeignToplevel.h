#pragma once

// Client side of wlroots' foreign-toplevel management protocol (version 3),
// written out by hand: the two interfaces as libwayland describes them, and
// the few calls and listeners the workspace source uses. Message order is the
// protocol's: opcodes are positions in these tables.

#include <wayland-client.h>

#include <cstdint>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

extern const wl_interface zwlr_foreign_toplevel_manager_v1_interface;
extern const wl_interface zwlr_foreign_toplevel_handle_v1_interface;

// Values of the handle's `state` array.
inline constexpr std::uint32_t ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED = 2;

struct zwlr_foreign_toplevel_manager_v1_listener {
    // A new toplevel; its handle is made by libwayland.
    void (*toplevel)(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* toplevel);
    // The compositor sends no more events; destroy the manager.
    void (*finished)(void* data, zwlr_foreign_toplevel_manager_v1* manager);
};

struct zwlr_foreign_toplevel_handle_v1_listener {
    void (*title)(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
    void (*app_id)(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId);
    void (*output_enter)(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output);
    void (*output_leave)(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output);
    void (*state)(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states);
    // The events since the last `done` form one change.
    void (*done)(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    // The toplevel is gone; destroy the handle.
    void (*closed)(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    void (*parent)(void* data, zwlr_foreign_toplevel_handle_v1* handle, zwlr_foreign_toplevel_handle_v1* parent);
};

inline int zwlr_foreign_toplevel_manager_v1_add_listener(zwlr_foreign_toplevel_manager_v1* manager,
                                                         const zwlr_foreign_toplevel_manager_v1_listener* listener,
                                                         void* data) {
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(manager),
                                 reinterpret_cast<void (**)(void)>(const_cast<zwlr_foreign_toplevel_manager_v1_listener*>(listener)),
                                 data);
}

// The manager has no destructor request: this frees our side only.
inline void zwlr_foreign_toplevel_manager_v1_destroy(zwlr_foreign_toplevel_manager_v1* manager) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
}

inline int zwlr_foreign_toplevel_handle_v1_add_listener(zwlr_foreign_toplevel_handle_v1* handle,
                                                        const zwlr_foreign_toplevel_handle_v1_listener* listener,
                                                        void* data) {
    return wl_proxy_add_listener(reinterpret_cast<wl_proxy*>(handle),
                                 reinterpret_cast<void (**)(void)>(const_cast<zwlr_foreign_toplevel_handle_v1_listener*>(listener)),
                                 data);
}

// The handle's `destroy` request (opcode 7), which also frees the proxy.
inline void zwlr_foreign_toplevel_handle_v1_destroy(zwlr_foreign_toplevel_handle_v1* handle) {
    auto* proxy = reinterpret_cast<wl_proxy*>(handle);
    wl_proxy_marshal_flags(proxy, 7, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}
