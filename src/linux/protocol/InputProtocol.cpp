#include "InputProtocol.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace rovelin::wire {

namespace {

// Offsets of the header.
constexpr std::size_t magicAt = 0, versionAt = 4, kindAt = 6;

constexpr EventFlags knownFlags = EventFlag::shift | EventFlag::control | EventFlag::option | EventFlag::command;

template <typename T>
void put(Bytes& bytes, std::size_t at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

Bytes header(Kind kind, std::uint16_t version = protocolVersion) {
    Bytes bytes{};
    put(bytes, magicAt, magicNumber);
    put(bytes, versionAt, version);
    put(bytes, kindAt, static_cast<std::uint16_t>(kind));
    return bytes;
}

std::uint8_t flag(bool value) { return value ? 1 : 0; }

bool within(std::int32_t value, std::int32_t limit) { return value >= -limit && value <= limit; }

bool knownEventType(std::uint32_t type) {
    switch (static_cast<EventType>(type)) {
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

bool printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Every byte the message does not use must be zero, and every flag 0 or 1:
// the canonical encoding of what was read must be what came.
template <typename Message, typename Union>
Parsed<Union> canonical(std::span<const std::uint8_t> bytes, const Message& message) {
    const Bytes again = encode(Union{message});
    if (!std::equal(again.begin(), again.end(), bytes.begin())) return {std::nullopt, Fault::padding};
    return {Union{message}, Fault::none};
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
    return "unknown";
}

Bytes encode(const ClientMessage& message) {
    return std::visit(
        [](const auto& m) -> Bytes {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Hello>) {
                Bytes bytes = header(Kind::hello, m.version);
                put(bytes, 8, flag(m.frontLoading));
                return bytes;
            } else if constexpr (std::is_same_v<M, TapControl>) {
                Bytes bytes = header(Kind::tapControl);
                put(bytes, 8, flag(m.enabled));
                put(bytes, 16, m.mask);
                return bytes;
            } else if constexpr (std::is_same_v<M, Verdict>) {
                Bytes bytes = header(Kind::verdict);
                put(bytes, 8, m.sequence);
                put(bytes, 16, flag(m.drop));
                return bytes;
            } else if constexpr (std::is_same_v<M, GlideFrame>) {
                Bytes bytes = header(Kind::glideFrame);
                put(bytes, 8, m.device);
                put(bytes, 16, m.verticalPixels);
                put(bytes, 20, m.horizontalPixels);
                put(bytes, 24, m.lastRead);
                return bytes;
            } else if constexpr (std::is_same_v<M, GlideEnded>) {
                return header(Kind::glideEnded);
            } else if constexpr (std::is_same_v<M, StatusRequest>) {
                return header(Kind::statusRequest);
            } else {
                return header(Kind::statusQuery);
            }
        },
        message);
}

Bytes encode(const ServiceMessage& message) {
    return std::visit(
        [](const auto& m) -> Bytes {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Welcome>) {
                return header(Kind::welcome, m.version);
            } else if constexpr (std::is_same_v<M, Refusal>) {
                Bytes bytes = header(Kind::refusal, m.serviceVersion);
                put(bytes, 8, static_cast<std::uint16_t>(m.reason));
                put(bytes, 10, m.serviceVersion);
                const std::size_t length = std::min(m.text.size(), refusalTextBytes);
                std::memcpy(bytes.data() + 16, m.text.data(), length);
                return bytes;
            } else if constexpr (std::is_same_v<M, TapEvent>) {
                Bytes bytes = header(Kind::tapEvent);
                put(bytes, 8, m.sequence);
                put(bytes, 16, static_cast<std::uint32_t>(m.type));
                put(bytes, 20, flag(m.continuous));
                put(bytes, 21, flag(m.held));
                put(bytes, 24, m.flags);
                put(bytes, 32, m.timestampNanoseconds);
                put(bytes, 40, m.device);
                put(bytes, 48, m.verticalLines);
                put(bytes, 52, m.horizontalLines);
                put(bytes, 56, m.verticalUnits);
                put(bytes, 60, m.horizontalUnits);
                return bytes;
            } else if constexpr (std::is_same_v<M, TapDisabled>) {
                Bytes bytes = header(Kind::tapDisabled);
                put(bytes, 8, m.heldSequence);
                put(bytes, 16, m.device);
                put(bytes, 24, m.verticalUnits);
                put(bytes, 28, m.horizontalUnits);
                put(bytes, 32, m.sequence);
                return bytes;
            } else {
                Bytes bytes = header(Kind::status);
                put(bytes, 8, m.wheelMice);
                put(bytes, 12, m.takenMice);
                put(bytes, 16, m.busyMice);
                put(bytes, 20, m.unreadableMice);
                put(bytes, 24, m.keyboards);
                put(bytes, 28, m.watchedPointers);
                put(bytes, 32, flag(m.uinputWritable));
                put(bytes, 33, flag(m.sessionActive));
                put(bytes, 34, flag(m.tapEnabled));
                return bytes;
            }
        },
        message);
}

Parsed<ClientMessage> parseClientMessage(std::span<const std::uint8_t> bytes) {
    using Result = Parsed<ClientMessage>;
    if (bytes.size() != messageBytes) return {std::nullopt, Fault::size};
    if (get<std::uint32_t>(bytes, magicAt) != magicNumber) return {std::nullopt, Fault::magic};
    const auto version = get<std::uint16_t>(bytes, versionAt);
    const auto kind = static_cast<Kind>(get<std::uint16_t>(bytes, kindAt));
    // A hello of any version is read, so that its sender can be told.
    if (kind == Kind::hello) {
        const auto frontLoading = get<std::uint8_t>(bytes, 8);
        if (frontLoading > 1) return {std::nullopt, Fault::value};
        return canonical<Hello, ClientMessage>(bytes, Hello{version, frontLoading == 1});
    }
    if (version != protocolVersion) return {std::nullopt, Fault::version};
    switch (kind) {
    case Kind::tapControl: {
        TapControl m;
        const auto enabled = get<std::uint8_t>(bytes, 8);
        m.enabled = enabled == 1;
        m.mask = get<std::uint64_t>(bytes, 16);
        if (enabled > 1 || (m.mask & ~allowedTapMask) != 0) return Result{std::nullopt, Fault::value};
        return canonical<TapControl, ClientMessage>(bytes, m);
    }
    case Kind::verdict: {
        Verdict m;
        m.sequence = get<std::uint64_t>(bytes, 8);
        const auto drop = get<std::uint8_t>(bytes, 16);
        m.drop = drop == 1;
        if (m.sequence == 0 || drop > 1) return Result{std::nullopt, Fault::value};
        return canonical<Verdict, ClientMessage>(bytes, m);
    }
    case Kind::glideFrame: {
        GlideFrame m;
        m.device = get<std::uint64_t>(bytes, 8);
        m.verticalPixels = get<std::int32_t>(bytes, 16);
        m.horizontalPixels = get<std::int32_t>(bytes, 20);
        m.lastRead = get<std::uint64_t>(bytes, 24);
        if (m.device == 0 || !within(m.verticalPixels, maxFramePixels) || !within(m.horizontalPixels, maxFramePixels)) {
            return Result{std::nullopt, Fault::value};
        }
        return canonical<GlideFrame, ClientMessage>(bytes, m);
    }
    case Kind::glideEnded:
        return canonical<GlideEnded, ClientMessage>(bytes, GlideEnded{});
    case Kind::statusRequest:
        return canonical<StatusRequest, ClientMessage>(bytes, StatusRequest{});
    case Kind::statusQuery:
        return canonical<StatusQuery, ClientMessage>(bytes, StatusQuery{});
    default:
        // Unknown kinds, and the service's own: a client never sends those.
        return {std::nullopt, Fault::kind};
    }
}

Parsed<ServiceMessage> parseServiceMessage(std::span<const std::uint8_t> bytes) {
    using Result = Parsed<ServiceMessage>;
    if (bytes.size() != messageBytes) return {std::nullopt, Fault::size};
    if (get<std::uint32_t>(bytes, magicAt) != magicNumber) return {std::nullopt, Fault::magic};
    const auto version = get<std::uint16_t>(bytes, versionAt);
    const auto kind = static_cast<Kind>(get<std::uint16_t>(bytes, kindAt));
    if (kind == Kind::refusal) {
        Refusal m;
        m.reason = static_cast<RefusalReason>(get<std::uint16_t>(bytes, 8));
        m.serviceVersion = get<std::uint16_t>(bytes, 10);
        const char* text = reinterpret_cast<const char*>(bytes.data() + 16);
        m.text.assign(text, strnlen(text, refusalTextBytes));
        if (m.serviceVersion != version || !printable(m.text)) return Result{std::nullopt, Fault::value};
        return canonical<Refusal, ServiceMessage>(bytes, m);
    }
    if (kind == Kind::welcome) {
        if (version != protocolVersion) return {std::nullopt, Fault::version};
        return canonical<Welcome, ServiceMessage>(bytes, Welcome{version});
    }
    if (version != protocolVersion) return {std::nullopt, Fault::version};
    switch (kind) {
    case Kind::tapEvent: {
        TapEvent m;
        m.sequence = get<std::uint64_t>(bytes, 8);
        const auto type = get<std::uint32_t>(bytes, 16);
        const auto continuous = get<std::uint8_t>(bytes, 20);
        const auto held = get<std::uint8_t>(bytes, 21);
        m.type = static_cast<EventType>(type);
        m.continuous = continuous == 1;
        m.held = held == 1;
        m.flags = get<std::uint64_t>(bytes, 24);
        m.timestampNanoseconds = get<std::uint64_t>(bytes, 32);
        m.device = get<std::uint64_t>(bytes, 40);
        m.verticalLines = get<std::int32_t>(bytes, 48);
        m.horizontalLines = get<std::int32_t>(bytes, 52);
        m.verticalUnits = get<std::int32_t>(bytes, 56);
        m.horizontalUnits = get<std::int32_t>(bytes, 60);
        const bool wheel = m.type == EventType::scrollWheel;
        const bool wheelFields = m.verticalLines != 0 || m.horizontalLines != 0 || m.verticalUnits != 0 ||
                                 m.horizontalUnits != 0 || continuous != 0;
        if (!knownEventType(type) || continuous > 1 || held > 1 || m.sequence == 0 || (m.flags & ~knownFlags) != 0 ||
            (!wheel && wheelFields) || (!wheel && m.held) || !within(m.verticalLines, maxWheelValue) ||
            !within(m.horizontalLines, maxWheelValue) || !within(m.verticalUnits, maxWheelValue) ||
            !within(m.horizontalUnits, maxWheelValue)) {
            return Result{std::nullopt, Fault::value};
        }
        return canonical<TapEvent, ServiceMessage>(bytes, m);
    }
    case Kind::tapDisabled: {
        TapDisabled m;
        m.heldSequence = get<std::uint64_t>(bytes, 8);
        m.device = get<std::uint64_t>(bytes, 16);
        m.verticalUnits = get<std::int32_t>(bytes, 24);
        m.horizontalUnits = get<std::int32_t>(bytes, 28);
        m.sequence = get<std::uint64_t>(bytes, 32);
        if (m.sequence == 0 || !within(m.verticalUnits, maxWheelValue) || !within(m.horizontalUnits, maxWheelValue)) {
            return Result{std::nullopt, Fault::value};
        }
        return canonical<TapDisabled, ServiceMessage>(bytes, m);
    }
    case Kind::status: {
        Status m;
        m.wheelMice = get<std::uint32_t>(bytes, 8);
        m.takenMice = get<std::uint32_t>(bytes, 12);
        m.busyMice = get<std::uint32_t>(bytes, 16);
        m.unreadableMice = get<std::uint32_t>(bytes, 20);
        m.keyboards = get<std::uint32_t>(bytes, 24);
        m.watchedPointers = get<std::uint32_t>(bytes, 28);
        const auto uinput = get<std::uint8_t>(bytes, 32);
        const auto session = get<std::uint8_t>(bytes, 33);
        const auto tap = get<std::uint8_t>(bytes, 34);
        m.uinputWritable = uinput == 1;
        m.sessionActive = session == 1;
        m.tapEnabled = tap == 1;
        if (uinput > 1 || session > 1 || tap > 1) return Result{std::nullopt, Fault::value};
        return canonical<Status, ServiceMessage>(bytes, m);
    }
    default:
        return {std::nullopt, Fault::kind};
    }
}

std::string refusalText(const Refusal& refusal) {
    if (!refusal.text.empty()) return refusal.text;
    switch (refusal.reason) {
    case RefusalReason::otherVersion: return "the input service speaks another version";
    case RefusalReason::busy: return "the input service serves another client";
    case RefusalReason::notActiveSession: return "not the active session of a seat";
    case RefusalReason::malformed: return "a message the service does not accept";
    }
    return "refused";
}

} // namespace rovelin::wire
