/*
 * Turns the X server's modifier state into event flags, by way of a layout worked out from the key
 * map. open() checks for XKB, selects its events, reads the layout and the state, and only then
 * starts to listen. From there onEvent() refreshes the stored mask or layout, and report() calls
 * the handler if the resulting flags differ from the last ones. current() asks the server directly
 * and leaves that stored state alone, so it never swallows a change notice.
 */
#include "X11ModifierSource.h"

#include "X11Connection.h"

// xkb.h names a member "explicit"; it is a C header.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#ifdef __clang__
#pragma clang diagnostic pop
#endif

#include <algorithm>
#include <cstdlib>

namespace rovelin {

// With the usual layout a mask of 0x41 has Shift (0x01) and Mod4 (0x40) set and gives shift and
// command. A layout mask of 0 matches nothing, and a bit present in both layout masks gives both
// flags.
EventFlags eventFlagsFromModifierMask(std::uint16_t mask, ModifierLayout layout) {
    EventFlags flags = 0;
    if (mask & XCB_MOD_MASK_SHIFT) flags |= EventFlag::shift;
    if (mask & XCB_MOD_MASK_CONTROL) flags |= EventFlag::control;
    if (mask & layout.optionMask) flags |= EventFlag::option;
    if (mask & layout.commandMask) flags |= EventFlag::command;
    return flags;
}

ModifierLayout modifierLayoutFromKeymap(std::span<const std::uint8_t> modifierKeycodes, std::size_t keycodesPerModifier,
                                        std::uint8_t minKeycode, std::span<const std::uint32_t> keysyms,
                                        std::size_t keysymsPerKeycode) {
    // Starts from empty masks, not from the struct's defaults: a key map without a Super key must
    // give no command bit at all.
    ModifierLayout layout{0, 0};
    if (keycodesPerModifier == 0 || keysymsPerKeycode == 0) return layout;
    // Shift, Lock and Control (rows 0-2) keep their own meaning.
    for (std::size_t row = 3; row < 8; ++row) {
        // The row number is the bit number: row 3 (Mod1) gives 0x08, row 6 (Mod4) gives 0x40.
        const auto bit = static_cast<std::uint8_t>(1u << row);
        for (std::size_t k = 0; k < keycodesPerModifier; ++k) {
            // Rows lie one after the other: with 4 keycodes per modifier, Mod4's are at 24 to 27.
            const std::size_t at = row * keycodesPerModifier + k;
            if (at >= modifierKeycodes.size()) break;
            const std::uint8_t keycode = modifierKeycodes[at];
            // Besides the empty slots this drops keycodes below the first one in the table, whose
            // negative difference would wrap to a huge index.
            if (keycode == 0 || keycode < minKeycode) continue;
            // For keycode 64, a minimum of 8 and 7 keysyms per keycode, the entries are 392 to
            // 398. All of them are searched, so a Meta that sits only on a shifted level of the
            // key counts too.
            const std::size_t first = static_cast<std::size_t>(keycode - minKeycode) * keysymsPerKeycode;
            for (std::size_t s = first; s < first + keysymsPerKeycode && s < keysyms.size(); ++s) {
                const std::uint32_t sym = keysyms[s];
                if (sym == keysymAltL || sym == keysymAltR || sym == keysymMetaL || sym == keysymMetaR) {
                    layout.optionMask |= bit;
                }
                if (sym == keysymSuperL || sym == keysymSuperR) layout.commandMask |= bit;
            }
        }
    }
    return layout;
}

// Lives on the heap behind a unique_ptr, so its address stays the same when ownership moves into
// X11ModifierSource; the event callback relies on that.
struct X11ModifierSource::Impl {
    std::unique_ptr<X11Connection> x11;
    // The XKB events share this one event code; which of them it is stands in the second byte,
    // read as pad0.
    std::uint8_t xkbFirstEvent = 0;
    ModifierLayout layout;
    // The X modifier mask as last told by the server, and the flags last handed out.
    std::uint8_t mods = 0;
    // Compared with the new flags in report(), so that a change that alters no flag goes
    // unannounced.
    EventFlags reported = 0;
    std::function<void(EventFlags)> handler;

    // Keeps the usual layout when the server does not answer.
    void readLayout() {
        xcb_connection_t* c = x11->raw();
        const xcb_setup_t* setup = xcb_get_setup(c);
        // Both requests go out before either reply is awaited, so the two tables cost one round
        // trip.
        const auto modifierCookie = xcb_get_modifier_mapping(c);
        // The range includes both ends: keycodes 8 to 255 make 248, which fits the request's 8-bit
        // count.
        const auto keyboardCookie = xcb_get_keyboard_mapping(
            c, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
        XcbPointer<xcb_get_modifier_mapping_reply_t> modifiers(
            xcb_get_modifier_mapping_reply(c, modifierCookie, nullptr));
        XcbPointer<xcb_get_keyboard_mapping_reply_t> keyboard(
            xcb_get_keyboard_mapping_reply(c, keyboardCookie, nullptr));
        if (!modifiers || !keyboard) return;
        // The spans only borrow from the replies, which must live until the layout is computed. A
        // negative length is taken as an empty table.
        const std::span<const std::uint8_t> keycodes(
            xcb_get_modifier_mapping_keycodes(modifiers.get()),
            static_cast<std::size_t>(std::max(xcb_get_modifier_mapping_keycodes_length(modifiers.get()), 0)));
        const std::span<const std::uint32_t> syms(
            xcb_get_keyboard_mapping_keysyms(keyboard.get()),
            static_cast<std::size_t>(std::max(xcb_get_keyboard_mapping_keysyms_length(keyboard.get()), 0)));
        layout = modifierLayoutFromKeymap(keycodes, modifiers->keycodes_per_modifier, setup->min_keycode, syms,
                                          keyboard->keysyms_per_keycode);
    }

    // Blocks for the effective modifiers of the core keyboard, which include latched and locked
    // ones. Nothing means that the server gave no answer, as opposed to 0 for no modifier.
    std::optional<std::uint8_t> readMods() {
        if (x11->isBroken()) return std::nullopt;
        XcbPointer<xcb_xkb_get_state_reply_t> state(
            xcb_xkb_get_state_reply(x11->raw(), xcb_xkb_get_state(x11->raw(), XCB_XKB_ID_USE_CORE_KBD), nullptr));
        if (!state) return std::nullopt;
        return state->mods;
    }

    void report() {
        const EventFlags flags = eventFlagsFromModifierMask(mods, layout);
        // Num Lock, for example, can change the mask while the flags stay equal, and then the
        // handler is not called.
        if (flags == reported) return;
        reported = flags;
        if (handler) handler(flags);
    }

    void onEvent(const xcb_generic_event_t& event) {
        // The top bit only marks events that a client sent with SendEvent, so it is masked off
        // before comparing.
        const std::uint8_t type = event.response_type & 0x7f;
        const bool xkb = type == xkbFirstEvent;
        if (type == XCB_MAPPING_NOTIFY ||
            (xkb && (event.pad0 == XCB_XKB_MAP_NOTIFY || event.pad0 == XCB_XKB_NEW_KEYBOARD_NOTIFY))) {
            // The held modifiers may mean other flags under the new map, so report() follows even
            // though the mask is unchanged.
            readLayout();
            report();
        } else if (xkb && event.pad0 == XCB_XKB_STATE_NOTIFY) {
            mods = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).mods;
            report();
        }
    }
};

std::unique_ptr<X11ModifierSource> X11ModifierSource::open(const std::string& displayName) {
    auto impl = std::make_unique<Impl>();
    impl->x11 = X11Connection::open(displayName);
    if (!impl->x11) return nullptr;
    xcb_connection_t* c = impl->x11->raw();

    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
    if (!extension || !extension->present) return nullptr;
    XcbPointer<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported) return nullptr;
    impl->xkbFirstEvent = extension->first_event;

    // Only changes of the effective modifiers (no notice per click or group
    // change), and every change of the key map: a client that uses XKB gets
    // no core MappingNotify for a new keyboard.
    xcb_xkb_select_events_details_t details{};
    // State events are in neither the clear nor the select-all mask of the call below, so their
    // details must be given here: the first field says which bits to change, the second their new
    // values.
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
    const std::uint16_t mapEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY | mapEvents, 0, mapEvents,
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_SYMS,
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_SYMS, &details);

    // Read after the events are selected: a change that happens in between arrives as an event
    // instead of being lost.
    impl->readLayout();
    impl->mods = impl->readMods().value_or(0);
    // The starting flags count as already reported, so the first notice is for a real change.
    impl->reported = eventFlagsFromModifierMask(impl->mods, impl->layout);
    // The plain pointer stays valid for the callback because Impl owns the connection, whose
    // destructor cancels the callbacks.
    Impl* raw = impl.get();
    impl->x11->listen([raw](const xcb_generic_event_t& event) { raw->onEvent(event); });
    return std::unique_ptr<X11ModifierSource>(new X11ModifierSource(std::move(impl)));
}

X11ModifierSource::X11ModifierSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11ModifierSource::~X11ModifierSource() = default;

EventFlags X11ModifierSource::current() {
    const std::optional<std::uint8_t> mods = impl_->readMods();
    // The reply may have brought notices along: they go out from the loop, not from here.
    impl_->x11->deliverQueuedEventsSoon();
    // Uses the layout as last read; a key map change still in the queue takes effect once the loop
    // has delivered it.
    return mods ? eventFlagsFromModifierMask(*mods, impl_->layout) : 0;
}

void X11ModifierSource::setChangeHandler(std::function<void(EventFlags)> handler) {
    // The new handler is not told the present flags; it first hears of the next change.
    impl_->handler = std::move(handler);
}

ModifierLayout X11ModifierSource::layout() const { return impl_->layout; }

} // namespace rovelin
