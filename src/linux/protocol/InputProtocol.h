#pragma once

// The wire protocol between the input service and its one client, over a
// connected SOCK_SEQPACKET socket. Every message is exactly `messageBytes`
// long: a header (magic, protocol version, kind) and a payload at fixed
// offsets, unused bytes zero. Pure: encoding and checking only, no I/O.
//
// Frozen across versions, so that a client and a service of different
// versions can still tell each other so: the header, `hello` and `refusal`.
//
// Signs: every wheel value on the wire, either way, counts as evdev does:
// vertical positive away from the user, horizontal positive to the right.
// The service never changes a sign; the client turns them into its events'
// (horizontal positive to the left) when it reads and when it writes.

#include <rovelin/Platform.h>
#include <rovelin/ScrollEvent.h>
#include <rovelin/WheelUnits.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace rovelin::wire {

inline constexpr std::uint32_t magicNumber = 0x4e4c5652; // "RVLN" in memory
inline constexpr std::uint16_t protocolVersion = 2;
inline constexpr std::size_t messageBytes = 64;
inline constexpr std::size_t headerBytes = 8;
inline constexpr std::size_t refusalTextBytes = 48;

using Bytes = std::array<std::uint8_t, messageBytes>;

enum class Kind : std::uint16_t {
    // client → service
    hello = 1,
    tapControl = 2,
    verdict = 3,
    glideFrame = 4,
    statusRequest = 5,
    glideEnded = 6,
    // in place of hello: the status only, then the service closes; taking no
    // one's place (`rovelin --check` beside a running app).
    statusQuery = 7,
    // service → client
    welcome = 64,
    refusal = 65,
    tapEvent = 66,
    tapDisabled = 67,
    status = 68,
};

// The event types a client may ask for: wheel, modifier changes, the three presses.
inline constexpr std::uint64_t allowedTapMask =
    eventMaskBit(EventType::scrollWheel) | eventMaskBit(EventType::flagsChanged) |
    eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::rightMouseDown) |
    eventMaskBit(EventType::otherMouseDown);

// A glide frame never moves more than this, per axis: 100 notches of 30 px.
inline constexpr std::int32_t maxFramePixels = 100 * wheel::pixelsPerNotch;

// No wheel value of a tap event goes past this, in lines or in hi-res units:
// a device's values are saturated to it (saturatedWheelValue).
inline constexpr std::int32_t maxWheelValue = 1 << 20;

// A wheel sum of a device's report, saturated to ±maxWheelValue in 64 bits
// before it is narrowed: a huge value keeps its sign and stays readable.
constexpr std::int32_t saturatedWheelValue(std::int64_t value) {
    return static_cast<std::int32_t>(value > maxWheelValue ? maxWheelValue : value < -maxWheelValue ? -maxWheelValue : value);
}

// --- client → service ---------------------------------------------------------

// The same in every version: the header and one byte, so that any service
// can read it and refuse a client of another version in words it can show.
struct Hello {
    std::uint16_t version = protocolVersion; // the client's
    // Raise glide starts for the libinput of the client's session (see
    // WheelPoster): decided there, from its setting and its libinput.
    bool frontLoading = false;
};
struct TapControl {
    bool enabled = false;
    std::uint64_t mask = 0;
};
struct Verdict {
    std::uint64_t sequence = 0; // of the wheel event it answers; never 0
    bool drop = false;
};
// One frame of the engine's glide for the clone of `device`, in pixels
// (bounded by maxFramePixels). `lastRead`: the number of the last tap event
// or notice the client had read when it made the frame; a frame made before
// the client read a notice that ends glides is dropped.
struct GlideFrame {
    std::uint64_t device = 0;
    std::int32_t verticalPixels = 0;
    std::int32_t horizontalPixels = 0;
    std::uint64_t lastRead = 0;
};
struct StatusRequest {};
// The engine's glide ended (a click, a key, an application switch, its end):
// posting forgets what it borrowed for it.
struct GlideEnded {};
// The first and only message of a connection that wants the status alone.
struct StatusQuery {};

using ClientMessage = std::variant<Hello, TapControl, Verdict, GlideFrame, StatusRequest, GlideEnded, StatusQuery>;

// --- service → client ---------------------------------------------------------

struct Welcome {
    std::uint16_t version = protocolVersion; // the service's
};

enum class RefusalReason : std::uint16_t {
    otherVersion = 1,   // the client speaks another protocol version
    busy = 2,           // another client is served
    notActiveSession = 3, // the peer does not own the active session of a seat
    malformed = 4,      // the client sent something it may not
};
struct Refusal {
    RefusalReason reason = RefusalReason::malformed;
    std::uint16_t serviceVersion = protocolVersion;
    std::string text; // up to refusalTextBytes, for showing as it is
};

// One event of the tap. The service numbers what it tells a client, tap
// events and TapDisabled alike, from 1 up: `sequence`. `held`: a wheel event
// that waits for its verdict (or the deadline); else a notice, nothing to answer.
struct TapEvent {
    std::uint64_t sequence = 0;
    bool held = false;
    EventType type = EventType::scrollWheel;
    EventFlags flags = 0;
    std::uint64_t timestampNanoseconds = 0;
    std::uint64_t device = 0; // the mouse it came from; 0 for a keyboard
    // Wheel only: lines and hi-res units (120 a notch), within ±maxWheelValue.
    std::int32_t verticalLines = 0;
    std::int32_t horizontalLines = 0;
    std::int32_t verticalUnits = 0;
    std::int32_t horizontalUnits = 0;
    bool continuous = false;
};

// The tap was disabled: the held wheel event `heldSequence` passed untouched
// (its units as in its TapEvent), and nothing is delivered until the client
// enables the tap again. Numbered like tap events.
struct TapDisabled {
    std::uint64_t heldSequence = 0;
    std::uint64_t device = 0;
    std::int32_t verticalUnits = 0;
    std::int32_t horizontalUnits = 0;
    std::uint64_t sequence = 0;
};

struct Status {
    std::uint32_t wheelMice = 0;     // found
    std::uint32_t takenMice = 0;     // grabbed with a clone
    std::uint32_t busyMice = 0;      // held by another program
    std::uint32_t unreadableMice = 0;
    std::uint32_t keyboards = 0;     // read for their modifier keys
    std::uint32_t watchedPointers = 0; // touchpads and the like, not grabbed
    bool uinputWritable = false;
    bool sessionActive = false;
    bool tapEnabled = false;
    friend bool operator==(const Status&, const Status&) = default;
};

using ServiceMessage = std::variant<Welcome, Refusal, TapEvent, TapDisabled, Status>;

// --- encoding and checking --------------------------------------------------------

Bytes encode(const ClientMessage& message);
Bytes encode(const ServiceMessage& message);

enum class Fault {
    none,
    size,        // not exactly messageBytes
    magic,
    version,     // another protocol version (outside hello and refusal)
    kind,        // unknown, or not for this direction
    value,       // a field out of its range
    padding,     // a byte that must be zero is not
};
const char* faultName(Fault fault);

template <typename Message>
struct Parsed {
    std::optional<Message> message;
    Fault fault = Fault::none;
};

// What a service accepts. Stateless checks only; whether a sequence or a
// device belongs to this client is for the service to tell.
Parsed<ClientMessage> parseClientMessage(std::span<const std::uint8_t> bytes);
// What a client accepts.
Parsed<ServiceMessage> parseServiceMessage(std::span<const std::uint8_t> bytes);

// The text a refusal shows: its own, or a stock one for its reason.
std::string refusalText(const Refusal& refusal);

} // namespace rovelin::wire
