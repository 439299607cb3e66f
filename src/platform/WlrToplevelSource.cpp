/*
 * Keeps a live picture of a compositor's windows and outputs over a Wayland connection of its own,
 * so that questions about the front window are answered from memory without asking the compositor.
 * open() connects, binds the globals and runs roundtrips until the first states are in, then hands
 * the socket to a QSocketNotifier. From then on each wake-up goes through dispatch(), where
 * libwayland calls the static listeners; they update the shared lists in Impl and mark a change,
 * which is announced after the batch. Once the connection fails or the manager finishes, the
 * source stays broken and its queries return nothing.
 */
#include "WlrToplevelSource.h"

#include "WlrForeignToplevel.h"

#include <wayland-client.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <vector>

namespace rovelin {

namespace {

// Versions we have listeners for: toplevel parents came with 3, output names with 4.
constexpr std::uint32_t managerVersion = 3;
constexpr std::uint32_t outputVersion = 4;

// Held through a unique_ptr because its address is the listener data for the output's events: it
// must stay put while the vector around it grows.
struct Output {
    wl_output* proxy = nullptr;
    std::uint32_t globalName = 0;
    // Stays empty when the output is bound below version 4, which has no name event;
    // pointerScreen() passes over such outputs.
    std::string name;
};

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // As the compositor last sent them, and as of its last `done`.
    std::string pendingAppId;
    bool pendingActivated = false;
    std::string appId;
    bool activated = false;
    // Borrowed proxies, in the order the toplevel entered them. Impl::outputs owns them, so
    // globalRemove() has to take a proxy out of here before it destroys it.
    std::vector<wl_output*> outputs;
};

} // namespace

// Its address is the data pointer of the registry, manager and handle listeners, and the
// notifier's lambda refers to it as well. It therefore lives on the heap and only the unique_ptr
// to it changes hands.
struct WlrToplevelSource::Impl {
    WlrToplevelSource* owner = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
    std::unique_ptr<QSocketNotifier> notifier;
    // Never reset: a source that has lost its connection or its manager is not revived.
    bool broken = false;
    // A toplevel's state changed in the events being dispatched.
    bool changed = false;

    // Order matters: the notifier goes first so that it no longer watches the descriptor, and the
    // display last because every proxy belongs to it. Each null check lets a half-built Impl from
    // a failed open() be torn down here too.
    ~Impl() {
        notifier.reset();
        for (auto& toplevel : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        for (auto& output : outputs) {
            // The release request exists only from wl_output 3 on; for an older binding just our
            // side is freed.
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output->proxy)) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
                wl_output_release(output->proxy);
            } else {
                wl_output_destroy(output->proxy);
            }
        }
        if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    // With several activated toplevels the one announced earliest wins; with none the result is
    // null.
    const Toplevel* front() const {
        for (const auto& toplevel : toplevels) {
            if (toplevel->activated) return toplevel.get();
        }
        return nullptr;
    }

    Toplevel* find(zwlr_foreign_toplevel_handle_v1* handle) {
        for (auto& toplevel : toplevels) {
            if (toplevel->handle == handle) return toplevel.get();
        }
        return nullptr;
    }

    // Runs when the notifier reports the socket readable, since wl_display_dispatch() would
    // otherwise block the thread waiting for events.
    void dispatch() {
        if (broken) return;
        if (wl_display_dispatch(display) < 0) {
            markBroken();
            return;
        }
        // Listeners may have queued requests, such as the destroy sent for a closed toplevel; they
        // stay in the client's buffer until flushed.
        wl_display_flush(display);
        // A focus change comes as two toplevels' states, each with its own
        // `done`: told once both are in, there is no moment without a window
        // in front.
        if (changed) {
            // Cleared before telling the owner, so that a change marked from here on counts as a
            // new one.
            changed = false;
            announce();
        }
    }

    void markBroken() {
        broken = true;
        // A socket whose peer has gone stays readable, so an enabled notifier would keep firing.
        if (notifier) notifier->setEnabled(false);
        announce();
    }

    // Before open() returns there is nobody to tell.
    void announce() {
        if (owner) owner->announceChange();
    }

    // ---- listeners

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Impl*>(data);
        // Only the first manager is bound. The lower of both versions is used, because a higher
        // one than ours could send events the listener has no slot for: an offer of 5 is bound as
        // 3, an offer of 2 stays 2.
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !self->manager) {
            self->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, managerVersion)));
            zwlr_foreign_toplevel_manager_v1_add_listener(self->manager, &managerListener, self);
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto output = std::make_unique<Output>();
            output->globalName = name;
            output->proxy = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, outputVersion)));
            wl_output_add_listener(output->proxy, &outputListener, output.get());
            self->outputs.push_back(std::move(output));
        }
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
        auto* self = static_cast<Impl*>(data);
        const auto gone = std::find_if(self->outputs.begin(), self->outputs.end(),
                                       [name](const auto& output) { return output->globalName == name; });
        // The registry reports the removal of any global, so a name that is not one of our outputs
        // is ordinary.
        if (gone == self->outputs.end()) return;
        for (auto& toplevel : self->toplevels)
            std::erase(toplevel->outputs, (*gone)->proxy);
        wl_output_destroy((*gone)->proxy);
        self->outputs.erase(gone);
    }
    static constexpr wl_registry_listener registryListener{global, globalRemove};

    static void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t, const char*, const char*, std::int32_t) {}
    static void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
    static void outputDone(void*, wl_output*) {}
    static void outputScale(void*, wl_output*, std::int32_t) {}
    static void outputName(void* data, wl_output*, const char* name) {
        static_cast<Output*>(data)->name = name ? name : "";
    }
    static void outputDescription(void*, wl_output*, const char*) {}
    // Slots stand in the order of the protocol's events. The empty handlers are needed, as
    // libwayland aborts when an event arrives for a null slot.
    static constexpr wl_output_listener outputListener{outputGeometry, outputMode,  outputDone,
                                                       outputScale,    outputName, outputDescription};

    static void toplevelAdded(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Impl*>(data);
        auto toplevel = std::make_unique<Toplevel>();
        toplevel->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
        self->toplevels.push_back(std::move(toplevel));
    }
    static void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
        auto* self = static_cast<Impl*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(self->manager);
        self->manager = nullptr;
        self->markBroken();
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevelAdded, managerFinished};

    static void handleTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
        if (Toplevel* toplevel = static_cast<Impl*>(data)->find(handle)) toplevel->pendingAppId = appId ? appId : "";
    }
    // Takes effect at once rather than at the next done, and marks no change; pointerScreen()
    // reads the list when asked.
    static void handleOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
        if (Toplevel* toplevel = static_cast<Impl*>(data)->find(handle)) toplevel->outputs.push_back(output);
    }
    static void handleOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_output* output) {
        if (Toplevel* toplevel = static_cast<Impl*>(data)->find(handle)) std::erase(toplevel->outputs, output);
    }
    static void handleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        Toplevel* toplevel = static_cast<Impl*>(data)->find(handle);
        if (!toplevel) return;
        // Each event carries the full set of states, so a missing entry means the state is off. An
        // array of 8 bytes holding 0 and 2 gives a count of 2 and ends activated; an empty array
        // ends not activated.
        toplevel->pendingActivated = false;
        const std::size_t count = states->size / sizeof(std::uint32_t);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t state = 0;
            std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state, sizeof state);
            if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) toplevel->pendingActivated = true;
        }
    }
    static void handleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Impl*>(data);
        Toplevel* toplevel = self->find(handle);
        if (!toplevel) return;
        // Compared before the pending values are copied over. A done that follows only a new title
        // finds both pairs equal and causes no announcement.
        const bool differs = toplevel->appId != toplevel->pendingAppId || toplevel->activated != toplevel->pendingActivated;
        toplevel->appId = toplevel->pendingAppId;
        toplevel->activated = toplevel->pendingActivated;
        if (differs) self->changed = true;
    }
    static void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<Impl*>(data);
        const auto gone = std::find_if(self->toplevels.begin(), self->toplevels.end(),
                                       [handle](const auto& toplevel) { return toplevel->handle == handle; });
        if (gone == self->toplevels.end()) return;
        // Read before the erase frees the toplevel. Closing a window that was not activated leaves
        // the front as it was, so it is not announced.
        const bool wasFront = (*gone)->activated;
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        self->toplevels.erase(gone);
        if (wasFront) self->changed = true;
    }
    static void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{
        handleTitle, handleAppId, handleOutputEnter, handleOutputLeave, handleState,
        handleDone,  handleClosed, handleParent};
};

std::unique_ptr<WlrToplevelSource> WlrToplevelSource::open(const std::string& displayName) {
    auto impl = std::make_unique<Impl>();
    impl->display = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (!impl->display) return nullptr;
    impl->registry = wl_display_get_registry(impl->display);
    wl_registry_add_listener(impl->registry, &Impl::registryListener, impl.get());
    // The globals, then what binding them sent: output names, the toplevels
    // and their first states.
    if (wl_display_roundtrip(impl->display) < 0 || !impl->manager) return nullptr;
    // The constructor is private, which rules out make_unique. Moving the pointer leaves the Impl
    // where it is, so the listener data given above stays valid.
    auto source = std::unique_ptr<WlrToplevelSource>(new WlrToplevelSource(std::move(impl)));
    Impl& self = *source->impl_;
    if (wl_display_roundtrip(self.display) < 0 || wl_display_roundtrip(self.display) < 0) return nullptr;
    // Created only after the roundtrips, which do their own reading and dispatching.
    self.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(self.display), QSocketNotifier::Read);
    QObject::connect(self.notifier.get(), &QSocketNotifier::activated, [&self] { self.dispatch(); });
    return source;
}

WlrToplevelSource::WlrToplevelSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Defaulted here, where Impl is complete, because the unique_ptr must be able to delete it.
WlrToplevelSource::~WlrToplevelSource() = default;

bool WlrToplevelSource::isWatching() const { return !impl_->broken && impl_->manager; }

// An activated toplevel that never sent an app_id gives an empty string, whereas nothing means no
// activated toplevel or no working connection.
std::optional<std::string> WlrToplevelSource::frontAppId() const {
    if (!isWatching()) return std::nullopt;
    const Toplevel* front = impl_->front();
    if (!front) return std::nullopt;
    return front->appId;
}

std::optional<ScreenHint> WlrToplevelSource::pointerScreen() const {
    if (!isWatching()) return std::nullopt;
    const Toplevel* front = impl_->front();
    if (!front) return std::nullopt;
    // For a window spanning several outputs, the first one entered that has a name is taken.
    for (wl_output* proxy : front->outputs) {
        for (const auto& output : impl_->outputs) {
            if (output->proxy == proxy && !output->name.empty()) return ScreenHint{output->name, std::nullopt};
        }
    }
    // Some compositors (sway 1.7) never say which output a toplevel is on;
    // with one output there is no question.
    if (impl_->outputs.size() == 1 && !impl_->outputs.front()->name.empty()) {
        return ScreenHint{impl_->outputs.front()->name, std::nullopt};
    }
    return std::nullopt;
}

} // namespace rovelin
