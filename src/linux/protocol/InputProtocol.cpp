/*
 * Turns each message struct into its fixed-size wire form and back. One table of fields per kind,
 * Layout, drives both ways: encodeMessage starts from a zeroed buffer with the header and lets the
 * fields write themselves, while parseAs lets the same fields read, tests the values with
 * `allowed` and compares a fresh encoding with the input. The public parse functions check size,
 * magic, version and kind in front of that, and the first check to fail decides the Fault. No
 * state is kept between calls.
 */
#include "InputProtocol.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace rovelin::wire {

namespace {

// Offsets of the header.
constexpr std::size_t magicAt = 0, versionAt = 4, kindAt = 6;

// A tap event carrying a bit outside these is rejected whole, not stripped of it.
constexpr EventFlags knownFlags = EventFlag::shift | EventFlag::control | EventFlag::option | EventFlag::command;

// Copies the value as the host holds it, with no byte order conversion: magicNumber 0x4e4c5652
// lies as 52 56 4c 4e on a little-endian machine. Nothing checks bounds here; for the tables,
// fieldsFit proves at compile time that `at + sizeof value` stays inside the message.
template <typename T>
void put(Bytes& bytes, std::size_t at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Uses memcpy, not a pointer cast, because the received buffer need not be aligned for T. The span
// must reach `at + sizeof(T)`, which the parse functions ensure by demanding exactly messageBytes
// first.
template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

Bytes header(Kind kind, std::uint16_t version = protocolVersion) {
    // Zeroing everything here is what leaves gaps between fields, and the tail of a short text,
    // zero without any field writing them.
    Bytes bytes{};
    put(bytes, magicAt, magicNumber);
    put(bytes, versionAt, version);
    put(bytes, kindAt, static_cast<std::uint16_t>(kind));
    return bytes;
}

// --- field tables ---------------------------------------------------------------
// Each kind's payload is one table of fields that encoding and parsing both
// walk: an offset is written once. A flag is one byte, 0 or 1; an enum its
// underlying integer; a text a zero-padded run of bytes.

template <typename Message, typename Value>
struct Field {
    Value Message::*member;
    // Counted from the start of the message, header included, so the first payload field sits at
    // 8.
    std::size_t at;

    static constexpr std::size_t size() {
        if constexpr (std::is_same_v<Value, bool>) return 1;
        else return sizeof(Value);
    }
    void write(Bytes& bytes, const Message& m) const {
        const Value& value = m.*member;
        if constexpr (std::is_same_v<Value, bool>) put(bytes, at, static_cast<std::uint8_t>(value ? 1 : 0));
        else if constexpr (std::is_enum_v<Value>) put(bytes, at, static_cast<std::underlying_type_t<Value>>(value));
        else put(bytes, at, value);
    }
    // False for a flag that is neither 0 nor 1.
    bool read(std::span<const std::uint8_t> bytes, Message& m) const {
        if constexpr (std::is_same_v<Value, bool>) {
            // Read as an integer first, since a bool must not be given a byte such as 2. That byte
            // stores false and returns false, which parseAs reports as Fault::value.
            const auto raw = get<std::uint8_t>(bytes, at);
            m.*member = raw == 1;
            return raw <= 1;
        } else if constexpr (std::is_enum_v<Value>) {
            // A number that names no enumerator passes here and encodes back to itself, so where
            // it matters `allowed` has to reject it, as it does for the type of a TapEvent.
            m.*member = static_cast<Value>(get<std::underlying_type_t<Value>>(bytes, at));
        } else {
            m.*member = get<Value>(bytes, at);
        }
        return true;
    }
};

// Up to `length` bytes of text, the rest zero.
template <typename Message, std::size_t length>
struct TextField {
    std::string Message::*member;
    std::size_t at;

    static constexpr std::size_t size() { return length; }
    void write(Bytes& bytes, const Message& m) const {
        const std::string& text = m.*member;
        // A text of full length has no terminating zero, and a longer one is cut at `length`. A
        // shorter one relies on the buffer being zero already.
        std::memcpy(bytes.data() + at, text.data(), std::min(text.size(), length));
    }
    bool read(std::span<const std::uint8_t> bytes, Message& m) const {
        // strnlen stops at `length`, so a field without a zero is not overrun. Bytes behind the
        // first zero are left out of the string; if one of them is not zero, the comparison in
        // parseAs finds it.
        const char* text = reinterpret_cast<const char*>(bytes.data() + at);
        (m.*member).assign(text, strnlen(text, length));
        return true;
    }
};

// Deduces both types from the member pointer, so a table entry cannot disagree with the struct
// about a field's type.
template <typename Message, typename Value>
constexpr Field<Message, Value> field(Value Message::*member, std::size_t at) {
    return {member, at};
}

// A kind, its payload's fields, and the member the header's version is
// written from and read into (none: this version).
template <typename Message>
struct Layout;

template <>
struct Layout<Hello> {
    static constexpr Kind kind = Kind::hello;
    // The presence of this member satisfies HasVersion, so the header carries the message's own
    // version instead of protocolVersion.
    static constexpr auto version = &Hello::version;
    static constexpr auto fields = std::tuple{field(&Hello::frontLoading, 8)};
};
template <>
struct Layout<TapControl> {
    static constexpr Kind kind = Kind::tapControl;
    // Bytes 9 to 15 belong to no field and must therefore arrive as zero.
    static constexpr auto fields = std::tuple{field(&TapControl::enabled, 8), field(&TapControl::mask, 16)};
};
template <>
struct Layout<Verdict> {
    static constexpr Kind kind = Kind::verdict;
    static constexpr auto fields = std::tuple{field(&Verdict::sequence, 8), field(&Verdict::drop, 16)};
};
template <>
struct Layout<GlideFrame> {
    static constexpr Kind kind = Kind::glideFrame;
    static constexpr auto fields =
        std::tuple{field(&GlideFrame::device, 8), field(&GlideFrame::verticalPixels, 16),
                   field(&GlideFrame::horizontalPixels, 20), field(&GlideFrame::lastRead, 24)};
};
template <>
struct Layout<StatusRequest> {
    static constexpr Kind kind = Kind::statusRequest;
    // With an empty tuple nothing is read or written, so a nonzero byte anywhere after the header
    // is a padding fault.
    static constexpr auto fields = std::tuple{};
};
template <>
struct Layout<GlideEnded> {
    static constexpr Kind kind = Kind::glideEnded;
    static constexpr auto fields = std::tuple{};
};
template <>
struct Layout<StatusQuery> {
    static constexpr Kind kind = Kind::statusQuery;
    static constexpr auto fields = std::tuple{};
};
template <>
struct Layout<Welcome> {
    static constexpr Kind kind = Kind::welcome;
    static constexpr auto version = &Welcome::version;
    static constexpr auto fields = std::tuple{};
};
template <>
struct Layout<Refusal> {
    static constexpr Kind kind = Kind::refusal;
    // Also in the payload, where a reader of any version finds it.
    static constexpr auto version = &Refusal::serviceVersion;
    // The text takes 16 to 63 and so ends with the message; refusalTextBytes cannot grow without
    // moving it.
    static constexpr auto fields =
        std::tuple{field(&Refusal::reason, 8), field(&Refusal::serviceVersion, 10),
                   TextField<Refusal, refusalTextBytes>{&Refusal::text, 16}};
};
template <>
struct Layout<TapEvent> {
    static constexpr Kind kind = Kind::tapEvent;
    // The last field ends exactly at messageBytes, so a further one fits only in a gap, such as
    // bytes 22 and 23.
    static constexpr auto fields = std::tuple{
        field(&TapEvent::sequence, 8),         field(&TapEvent::type, 16),
        field(&TapEvent::continuous, 20),      field(&TapEvent::held, 21),
        field(&TapEvent::flags, 24),           field(&TapEvent::timestampNanoseconds, 32),
        field(&TapEvent::device, 40),          field(&TapEvent::verticalLines, 48),
        field(&TapEvent::horizontalLines, 52), field(&TapEvent::verticalUnits, 56),
        field(&TapEvent::horizontalUnits, 60)};
};
template <>
struct Layout<TapDisabled> {
    static constexpr Kind kind = Kind::tapDisabled;
    static constexpr auto fields =
        std::tuple{field(&TapDisabled::heldSequence, 8), field(&TapDisabled::device, 16),
                   field(&TapDisabled::verticalUnits, 24), field(&TapDisabled::horizontalUnits, 28),
                   field(&TapDisabled::sequence, 32)};
};
template <>
struct Layout<Status> {
    static constexpr Kind kind = Kind::status;
    static constexpr auto fields = std::tuple{
        field(&Status::wheelMice, 8),        field(&Status::takenMice, 12),
        field(&Status::busyMice, 16),        field(&Status::unreadableMice, 20),
        field(&Status::keyboards, 24),       field(&Status::watchedPointers, 28),
        field(&Status::uinputWritable, 32),  field(&Status::sessionActive, 33),
        field(&Status::tapEnabled, 34)};
};

template <typename Message>
concept HasVersion = requires { Layout<Message>::version; };

// Every field after the header, inside the message, and no two sharing a byte.
template <typename Message>
constexpr bool fieldsFit() {
    return std::apply(
        [](const auto&... f) {
            // The extra 0 keeps the arrays from having no elements for a kind without fields;
            // `count` leaves it out of the loops.
            const std::size_t starts[] = {f.at..., 0};
            const std::size_t ends[] = {(f.at + f.size())..., 0};
            constexpr std::size_t count = sizeof...(f);
            for (std::size_t i = 0; i < count; ++i) {
                if (starts[i] < headerBytes || ends[i] > messageBytes) return false;
                for (std::size_t j = 0; j < i; ++j) {
                    // Two ranges overlap when each starts before the other ends: 8 to 10 and 10 to
                    // 12 pass, 8 to 16 and 12 to 16 do not.
                    if (starts[i] < ends[j] && starts[j] < ends[i]) return false;
                }
            }
            return true;
        },
        Layout<Message>::fields);
}

// The pointer is never followed; it only lets the compiler deduce the alternatives from the
// variant. A message added to a variant without a Layout stops the build here.
template <typename... Messages>
constexpr bool allFit(std::variant<Messages...>*) {
    return (fieldsFit<Messages>() && ...);
}
static_assert(allFit(static_cast<ClientMessage*>(nullptr)));
static_assert(allFit(static_cast<ServiceMessage*>(nullptr)));

template <typename Message>
Bytes encodeMessage(const Message& m) {
    std::uint16_t version = protocolVersion;
    // Parsing depends on this too: a hello of version 7 must encode back with 7 in its header, or
    // parseAs would find a difference and call it padding.
    if constexpr (HasVersion<Message>) version = m.*Layout<Message>::version;
    Bytes bytes = header(Layout<Message>::kind, version);
    std::apply([&](const auto&... f) { (f.write(bytes, m), ...); }, Layout<Message>::fields);
    return bytes;
}

// --- what each kind may hold --------------------------------------------------------

bool within(std::int32_t value, std::int32_t limit) { return value >= -limit && value <= limit; }

// Lists the same types as allowedTapMask; one added there but not here would have its events
// rejected as a value fault.
bool knownEventType(EventType type) {
    switch (type) {
    case EventType::scrollWheel:
    case EventType::flagsChanged:
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
        return true;
    default:
        return false;
    }
}

// ASCII from space to tilde, which keeps line breaks and escape sequences out. Where char is
// signed, bytes from 0x80 up are negative and fail the first test. An empty text passes.
bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Past the header's checks and the flags': the values each kind may hold.
template <typename Message>
bool allowed(const Message&, std::uint16_t) {
    // Taken by kinds without an overload below, since a plain function wins over a template on an
    // equal match. An overload has to be declared before parseAs, or this one is silently used
    // instead.
    return true;
}
// A foreign bit rejects the message instead of being masked off; a mask of 0 passes.
bool allowed(const TapControl& m, std::uint16_t) { return (m.mask & ~allowedTapMask) == 0; }
bool allowed(const Verdict& m, std::uint16_t) { return m.sequence != 0; }
bool allowed(const GlideFrame& m, std::uint16_t) {
    return m.device != 0 && within(m.verticalPixels, maxFramePixels) && within(m.horizontalPixels, maxFramePixels);
}
// A refusal from version 3 must say 3 in both header and payload, so it does not matter which of
// the two a reader looks at.
bool allowed(const Refusal& m, std::uint16_t version) { return m.serviceVersion == version && printable(m.text); }
bool allowed(const TapEvent& m, std::uint16_t) {
    const bool wheel = m.type == EventType::scrollWheel;
    const bool wheelFields = m.verticalLines != 0 || m.horizontalLines != 0 || m.verticalUnits != 0 ||
                             m.horizontalUnits != 0 || m.continuous;
    // Only a wheel event may be held or carry wheel fields: a flagsChanged with verticalLines 1 is
    // a value fault. A zero device is let through, as keyboards send it.
    return knownEventType(m.type) && m.sequence != 0 && (m.flags & ~knownFlags) == 0 && (wheel || !wheelFields) &&
           (wheel || !m.held) && within(m.verticalLines, maxWheelValue) && within(m.horizontalLines, maxWheelValue) &&
           within(m.verticalUnits, maxWheelValue) && within(m.horizontalUnits, maxWheelValue);
}
bool allowed(const TapDisabled& m, std::uint16_t) {
    return m.sequence != 0 && within(m.verticalUnits, maxWheelValue) && within(m.horizontalUnits, maxWheelValue);
}

// Reads the payload of a kind whose header has been checked. Every byte the
// message does not use must be zero, and every flag 0 or 1: the canonical
// encoding of what was read must be what came.
template <typename Message, typename Union>
Parsed<Union> parseAs(std::span<const std::uint8_t> bytes) {
    Message m{};
    const auto version = get<std::uint16_t>(bytes, versionAt);
    // Has to precede `allowed` and the encoding below, since encodeMessage takes the header's
    // version from this member.
    if constexpr (HasVersion<Message>) m.*Layout<Message>::version = version;
    // Every field is read, whatever the flags before it hold.
    const bool flags = std::apply(
        [&](const auto&... f) { return ((f.read(bytes, m) ? 1u : 0u) & ... & 1u) != 0; }, Layout<Message>::fields);
    // Tested before the padding, so a message with both faults reports the value.
    if (!flags || !allowed(m, version)) return {std::nullopt, Fault::value};
    const Bytes again = encodeMessage(m);
    // Byte 12 of a TapControl set to 1 is seen by no field, yet the fresh encoding has 0 there and
    // the two differ. Unused ranges thus need no list of their own. The comparison runs over all
    // of `again`, so `bytes` must be as long.
    if (!std::equal(again.begin(), again.end(), bytes.begin())) return {std::nullopt, Fault::padding};
    return {Union{std::move(m)}, Fault::none};
}

} // namespace

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::none: return "none";
    case Fault::size: return "wrong size";
    case Fault::magic: return "not our protocol";
    case Fault::version: return "another protocol version";
    case Fault::kind: return "unexpected message kind";
    case Fault::value: return "value out of range";
    case Fault::padding: return "unused bytes not zero";
    }
    // Reached only by a value outside the enumerators. Without a default above, compilers that
    // warn about unhandled enumerators point here when Fault grows.
    return "unknown";
}

// Does not consult `allowed`: a value out of range is written as it is and turned down by the
// reader.
Bytes encode(const ClientMessage& message) {
    return std::visit([](const auto& m) { return encodeMessage(m); }, message);
}

Bytes encode(const ServiceMessage& message) {
    return std::visit([](const auto& m) { return encodeMessage(m); }, message);
}

Parsed<ClientMessage> parseClientMessage(std::span<const std::uint8_t> bytes) {
    // Has to come first, as none of the reads after it check bounds.
    if (bytes.size() != messageBytes) return {std::nullopt, Fault::size};
    if (get<std::uint32_t>(bytes, magicAt) != magicNumber) return {std::nullopt, Fault::magic};
    const auto version = get<std::uint16_t>(bytes, versionAt);
    const auto kind = static_cast<Kind>(get<std::uint16_t>(bytes, kindAt));
    // A hello of any version is read, so that its sender can be told.
    if (kind == Kind::hello) return parseAs<Hello, ClientMessage>(bytes);
    // A verdict of version 1 stops here, while a hello of version 1 has already been parsed above.
    // An unknown kind from another version also counts as a version fault, not a kind fault.
    if (version != protocolVersion) return {std::nullopt, Fault::version};
    switch (kind) {
    case Kind::tapControl: return parseAs<TapControl, ClientMessage>(bytes);
    case Kind::verdict: return parseAs<Verdict, ClientMessage>(bytes);
    case Kind::glideFrame: return parseAs<GlideFrame, ClientMessage>(bytes);
    case Kind::glideEnded: return parseAs<GlideEnded, ClientMessage>(bytes);
    case Kind::statusRequest: return parseAs<StatusRequest, ClientMessage>(bytes);
    case Kind::statusQuery: return parseAs<StatusQuery, ClientMessage>(bytes);
    default:
        // Unknown kinds, and the service's own: a client never sends those.
        return {std::nullopt, Fault::kind};
    }
}

// Follows the steps of parseClientMessage, with refusal as the kind exempt from the version check.
// Welcome is not exempt, so one returned from here always holds protocolVersion.
Parsed<ServiceMessage> parseServiceMessage(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != messageBytes) return {std::nullopt, Fault::size};
    if (get<std::uint32_t>(bytes, magicAt) != magicNumber) return {std::nullopt, Fault::magic};
    const auto version = get<std::uint16_t>(bytes, versionAt);
    const auto kind = static_cast<Kind>(get<std::uint16_t>(bytes, kindAt));
    // A refusal of any version is read and shown.
    if (kind == Kind::refusal) return parseAs<Refusal, ServiceMessage>(bytes);
    if (version != protocolVersion) return {std::nullopt, Fault::version};
    switch (kind) {
    case Kind::welcome: return parseAs<Welcome, ServiceMessage>(bytes);
    case Kind::tapEvent: return parseAs<TapEvent, ServiceMessage>(bytes);
    case Kind::tapDisabled: return parseAs<TapDisabled, ServiceMessage>(bytes);
    case Kind::status: return parseAs<Status, ServiceMessage>(bytes);
    default:
        return {std::nullopt, Fault::kind};
    }
}

std::string refusalText(const Refusal& refusal) {
    // The sender's own words win, even when the reason is one this build does not know.
    if (!refusal.text.empty()) return refusal.text;
    switch (refusal.reason) {
    case RefusalReason::otherVersion: return "the input service speaks another version";
    case RefusalReason::busy: return "the input service serves another client";
    case RefusalReason::notActiveSession: return "not the active session of a seat";
    case RefusalReason::malformed: return "a message the service does not accept";
    }
    // For a reason that names no enumerator, which a service of another version may send and
    // parsing lets through.
    return "refused";
}

} // namespace rovelin::wire
