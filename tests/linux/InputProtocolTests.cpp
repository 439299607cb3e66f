// The wire protocol of the input service: what each side accepts, byte by byte.

#include "InputProtocol.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <climits>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace rovelin::wire {
namespace {

// Copies an encoded message into a vector, so that a test can lengthen it, cut it short or
// overwrite bytes before handing it to a parser.
std::vector<std::uint8_t> bytesOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns a copy of the message with the value's bytes written at offset `at`; the vector passed
// in by a caller keeps its contents. Callers name T because it decides how many bytes are
// overwritten: 999 as a uint16_t at offset 6 replaces just the kind, while a deduced int would run
// on into offset 8, the first byte after the header. The whole value must fit inside the vector,
// as the length is not checked here.
template <typename T>
std::vector<std::uint8_t> with(std::vector<std::uint8_t> bytes, std::size_t at, T value) {
    // The value goes in with the host's byte order, which has to be the wire's low-byte-first
    // order for the altered fields to mean what the rows say.
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

// Round trip for the client's side: encode, parse, encode again. Comparing bytes spares the
// message types an equality operator; which field lies where is pinned separately by the hex table
// further down.
TEST(InputProtocol, EveryClientMessageComesBackAsItWent) {
    // The glide frame with plus and minus maxFramePixels sits exactly on the accepted edge; the
    // malformed rows go one pixel further and are refused. A tap control that switches off with an
    // empty mask is valid too.
    const std::vector<ClientMessage> messages = {
        Hello{}, Hello{protocolVersion, true}, TapControl{true, allowedTapMask}, TapControl{false, 0},
        Verdict{7, true}, Verdict{1, false}, GlideFrame{3, -120, 30, 7},
        GlideFrame{9, maxFramePixels, -maxFramePixels, ~std::uint64_t{0}}, StatusRequest{}, GlideEnded{},
        StatusQuery{}};
    for (const ClientMessage& message : messages) {
        const Bytes bytes = encode(message);
        const Parsed<ClientMessage> parsed = parseClientMessage(bytes);
        // Must be an ASSERT: the next line dereferences the message, which is absent when parsing
        // fails.
        ASSERT_TRUE(parsed.message) << faultName(parsed.fault);
        EXPECT_EQ(encode(*parsed.message), bytes);
    }
}

TEST(InputProtocol, EveryServiceMessageComesBackAsItWent) {
    // No type is set, so this event has the default one, the wheel type 22 that the layout table
    // shows as hex 16. The sequence must not be 0, or the parser answers Fault::value.
    TapEvent wheel;
    wheel.sequence = 12;
    wheel.held = true;
    wheel.flags = EventFlag::shift;
    wheel.timestampNanoseconds = 123456789;
    wheel.device = 4;
    wheel.verticalLines = -1;
    wheel.verticalUnits = -120;
    wheel.horizontalUnits = 60;
    // A press leaves `held` and the wheel amounts unset, because the parser refuses a press that
    // asks for a verdict or carries wheel lines.
    TapEvent press;
    press.sequence = 13;
    press.type = EventType::rightMouseDown;
    press.device = 4;
    // An event marked continuous, with no device, flags or wheel amounts filled in, must still be
    // accepted.
    TapEvent touchpad;
    touchpad.sequence = 14;
    touchpad.continuous = true;
    Status status;
    status.wheelMice = 2;
    status.takenMice = 1;
    status.busyMice = 1;
    status.uinputWritable = true;
    status.sessionActive = true;
    const std::vector<ServiceMessage> messages = {
        Welcome{}, Refusal{RefusalReason::busy, protocolVersion, "another Rovelin is using the service"}, wheel,
        press, touchpad, TapDisabled{12, 4, -120, 0, 15}, status};
    for (const ServiceMessage& message : messages) {
        const Bytes bytes = encode(message);
        const Parsed<ServiceMessage> parsed = parseServiceMessage(bytes);
        ASSERT_TRUE(parsed.message) << faultName(parsed.fault);
        EXPECT_EQ(encode(*parsed.message), bytes);
    }
}

// The bytes as hex, eight bytes a group.
std::string hexOf(const Bytes& bytes) {
    // Sixty-four bytes become eight groups with seven spaces between them. The space goes in
    // before bytes 8, 16 and so on, so none trails at the end, and the string can be compared
    // directly with the table's literals.
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 8 == 0) out += ' ';
        // Two hex digits and the terminating zero that snprintf writes. The %02x keeps the leading
        // zero, so 0x0a gives "0a" and the columns stay aligned.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

// Where every field of every kind lies, byte for byte: a client and a service
// of the same version must agree on them, so they never move. Every field
// holds a value whose bytes can be told apart; parsing the bytes gives back a
// message that encodes to the same bytes.
TEST(InputProtocol, EveryKindsFieldsLieWhereTheyAlwaysHave) {
    // One row of the table. The variant of variants lets messages from both sides share a list,
    // and the loop below picks the parser by which side the row holds.
    struct Layout {
        const char* name;
        std::variant<ClientMessage, ServiceMessage> message;
        const char* hex;
    };
    TapEvent wheel;
    // Each byte differs from its neighbours, so a swapped byte order or a shifted field shows up:
    // this number must appear as 0807060504030201.
    wheel.sequence = 0x0102030405060708;
    wheel.held = true;
    wheel.flags = EventFlag::shift | EventFlag::command;
    wheel.timestampNanoseconds = 0x1112131415161718;
    wheel.device = 0x2122232425262728;
    wheel.verticalLines = -1;
    wheel.horizontalLines = 2;
    wheel.verticalUnits = -120;
    wheel.horizontalUnits = 0x3132;
    wheel.continuous = true;
    TapEvent press;
    press.sequence = 9;
    press.type = EventType::otherMouseDown;
    press.flags = EventFlag::control;
    press.device = 5;
    // Filled by position, so these values follow the declaration order of Status: six 32-bit
    // counts, then three flags. The counts land at offsets 8 to 31 and the flags at 32, 33 and 34
    // as 01 00 01.
    const Status status{0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10, 0x11121314, 0x15161718, true, false, true};
    // Each literal is a whole 64-byte message, low byte first. The first group is the header:
    // magic at offset 0, version at 4, kind at 6, with kinds 1 to 7 from the client and 0x40 to
    // 0x44 from the service. In the glide frame, -120 becomes 88ffffff and 2999, hex bb7, becomes
    // b70b0000. Hello and refusal carry their own version in the header, hence 0b0a there. The
    // longest refusal text fills offsets 16 to 63 with no terminating zero, so a reader must stop
    // at the bound.
    const std::vector<Layout> layouts = {
        {"hello", ClientMessage{Hello{0x0a0b, true}},
         "52564c4e0b0a0100 0100000000000000 0000000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"tap control", ClientMessage{TapControl{true, allowedTapMask}},
         "52564c4e02000200 0100000000000000 0a10400200000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"verdict", ClientMessage{Verdict{0x0102030405060708, true}},
         "52564c4e02000300 0807060504030201 0100000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"glide frame", ClientMessage{GlideFrame{0x0102030405060708, -120, 2999, 0x1112131415161718}},
         "52564c4e02000400 0807060504030201 88ffffffb70b0000 1817161514131211 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"status request", ClientMessage{StatusRequest{}},
         "52564c4e02000500 0000000000000000 0000000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"glide ended", ClientMessage{GlideEnded{}},
         "52564c4e02000600 0000000000000000 0000000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"status query", ClientMessage{StatusQuery{}},
         "52564c4e02000700 0000000000000000 0000000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"welcome", ServiceMessage{Welcome{}},
         "52564c4e02004000 0000000000000000 0000000000000000 0000000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"refusal", ServiceMessage{Refusal{RefusalReason::notActiveSession, 0x0a0b, "not yours"}},
         "52564c4e0b0a4100 03000b0a00000000 6e6f7420796f7572 7300000000000000 "
         "0000000000000000 0000000000000000 0000000000000000 0000000000000000"},
        {"refusal with the longest text", ServiceMessage{Refusal{RefusalReason::busy, protocolVersion, std::string(refusalTextBytes, 'x')}},
         "52564c4e02004100 0200020000000000 7878787878787878 7878787878787878 "
         "7878787878787878 7878787878787878 7878787878787878 7878787878787878"},
        {"wheel tap event", ServiceMessage{wheel},
         "52564c4e02004200 0807060504030201 1600000001010000 0000120000000000 "
         "1817161514131211 2827262524232221 ffffffff02000000 88ffffff32310000"},
        {"press tap event", ServiceMessage{press},
         "52564c4e02004200 0900000000000000 1900000000000000 0000040000000000 "
         "0000000000000000 0500000000000000 0000000000000000 0000000000000000"},
        {"tap disabled", ServiceMessage{TapDisabled{0x0102030405060708, 0x1112131415161718, -60, 0x2122, 0x3132333435363738}},
         "52564c4e02004300 0807060504030201 1817161514131211 c4ffffff22210000 "
         "3837363534333231 0000000000000000 0000000000000000 0000000000000000"},
        {"status", ServiceMessage{status},
         "52564c4e02004400 0403020108070605 0c0b0a09100f0e0d 1413121118171615 "
         "0100010000000000 0000000000000000 0000000000000000 0000000000000000"},
    };
    for (const Layout& row : layouts) {
        // Adds the row's name to any failure in this pass, including those from the ASSERT lines,
        // which carry no name themselves.
        SCOPED_TRACE(row.name);
        if (const auto* client = std::get_if<ClientMessage>(&row.message)) {
            const Bytes bytes = encode(*client);
            // Checks the encoder alone against the literal; the comparison after parsing then
            // tests the parser, so a failure tells which of the two moved a field.
            EXPECT_EQ(hexOf(bytes), row.hex);
            const Parsed<ClientMessage> parsed = parseClientMessage(bytes);
            ASSERT_TRUE(parsed.message) << faultName(parsed.fault);
            // The parsed message must be the same alternative of the variant, not merely one that
            // happens to encode alike.
            EXPECT_EQ(parsed.message->index(), client->index());
            EXPECT_EQ(hexOf(encode(*parsed.message)), row.hex);
        } else {
            const ServiceMessage& service = std::get<ServiceMessage>(row.message);
            const Bytes bytes = encode(service);
            EXPECT_EQ(hexOf(bytes), row.hex);
            const Parsed<ServiceMessage> parsed = parseServiceMessage(bytes);
            ASSERT_TRUE(parsed.message) << faultName(parsed.fault);
            EXPECT_EQ(parsed.message->index(), service.index());
            EXPECT_EQ(hexOf(encode(*parsed.message)), row.hex);
        }
    }
}

// A message that must be refused, with the fault the parser has to report for it. Both the
// client's and the service's tables use it.
struct Malformed {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Fault fault;
};

// Messages a client may never send, each of which drops it.
std::vector<Malformed> malformedClientMessages() {
    // Three valid messages serve as starting points. Rows built on them break one thing at a time,
    // so the reported fault can be traced to that change.
    const std::vector<std::uint8_t> control = bytesOf(encode(TapControl{true, allowedTapMask}));
    const std::vector<std::uint8_t> verdict = bytesOf(encode(Verdict{5, true}));
    const std::vector<std::uint8_t> frame = bytesOf(encode(GlideFrame{3, 30, 0, 1}));
    // The extra byte is zero, so nothing but the length is wrong.
    std::vector<std::uint8_t> longer = control;
    longer.push_back(0);
    // Well formed as a service message, with a sequence and a press type, so that its direction is
    // the only reason for a client's parser to refuse it.
    TapEvent keyLike;
    keyLike.sequence = 1;
    keyLike.type = EventType::leftMouseDown;
    // Offsets count from the start of the message. Tap control has its switch at 8 and its mask at
    // 16; a verdict its sequence at 8 and its answer at 16; a glide frame its device at 8 and its
    // pixels at 16 and 20. A bad byte inside a field gives Fault::value, a nonzero byte outside
    // the fields gives Fault::padding: in a hello, 2 at offset 8 is the former and 1 at offset 9
    // the latter. INT32_MIN has a row because its negation does not fit in 32 bits, which would
    // defeat a bound check that negates first.
    return {
        {"empty", {}, Fault::size},
        {"a header only", std::vector<std::uint8_t>(control.begin(), control.begin() + headerBytes), Fault::size},
        {"one byte short", std::vector<std::uint8_t>(control.begin(), control.end() - 1), Fault::size},
        {"one byte long", longer, Fault::size},
        {"another protocol's magic", with<std::uint32_t>(control, 0, 0x12345678), Fault::magic},
        {"tap control of another version", with<std::uint16_t>(control, 4, protocolVersion + 1), Fault::version},
        {"verdict of version 0", with<std::uint16_t>(verdict, 4, 0), Fault::version},
        {"unknown kind", with<std::uint16_t>(control, 6, 999), Fault::kind},
        {"kind 0", with<std::uint16_t>(control, 6, 0), Fault::kind},
        {"the service's tap event, sent by a client", bytesOf(encode(ServiceMessage{keyLike})), Fault::kind},
        {"the service's welcome, sent by a client", bytesOf(encode(ServiceMessage{Welcome{}})), Fault::kind},
        {"tap control enabled 2", with<std::uint8_t>(control, 8, 2), Fault::value},
        {"tap mask asking for key presses (type 10)", with<std::uint64_t>(control, 16, allowedTapMask | (1u << 10)),
         Fault::value},
        {"tap mask asking for motion (type 5)", with<std::uint64_t>(control, 16, 1u << 5), Fault::value},
        {"tap mask with every bit", with<std::uint64_t>(control, 16, ~std::uint64_t{0}), Fault::value},
        {"verdict on sequence 0", with<std::uint64_t>(verdict, 8, 0), Fault::value},
        {"verdict neither pass nor drop", with<std::uint8_t>(verdict, 16, 7), Fault::value},
        {"glide frame for device 0", with<std::uint64_t>(frame, 8, 0), Fault::value},
        {"glide frame past the pixel bound", with<std::int32_t>(frame, 16, maxFramePixels + 1), Fault::value},
        {"glide frame below the pixel bound", with<std::int32_t>(frame, 20, -maxFramePixels - 1), Fault::value},
        {"glide frame of INT32_MIN pixels", with<std::int32_t>(frame, 16, INT32_MIN), Fault::value},
        {"a byte after glide ended", with<std::uint8_t>(bytesOf(encode(GlideEnded{})), 8, 1), Fault::padding},
        {"a key code in a glide frame's unused bytes", with<std::uint16_t>(frame, 32, KEY_A), Fault::padding},
        {"a key code after a verdict", with<std::uint16_t>(verdict, 40, KEY_ENTER), Fault::padding},
        {"a byte in tap control's gap", with<std::uint8_t>(control, 9, 1), Fault::padding},
        {"a byte after a status request", with<std::uint8_t>(bytesOf(encode(StatusRequest{})), 63, 1), Fault::padding},
        {"a hello's front-loading neither on nor off", with<std::uint8_t>(bytesOf(encode(Hello{})), 8, 2), Fault::value},
        {"a byte after a hello", with<std::uint8_t>(bytesOf(encode(Hello{})), 9, 1), Fault::padding},
    };
}

TEST(InputProtocol, MalformedClientMessagesAreRefusedWithTheirFault) {
    for (const Malformed& row : malformedClientMessages()) {
        const Parsed<ClientMessage> parsed = parseClientMessage(row.bytes);
        // EXPECT rather than ASSERT, so one wrongly accepted row does not hide the results of the
        // rows after it.
        EXPECT_FALSE(parsed.message) << row.name;
        EXPECT_EQ(parsed.fault, row.fault) << row.name << ": " << faultName(parsed.fault);
    }
}

// Hello is exempt from the version check that tap control and verdict must pass. With
// Fault::version here, the service would have no parsed hello to answer.
TEST(InputProtocol, AHelloOfAnyVersionIsReadSoThatItsSenderCanBeTold) {
    const Parsed<ClientMessage> parsed = parseClientMessage(encode(Hello{protocolVersion + 4, true}));
    ASSERT_TRUE(parsed.message);
    EXPECT_EQ(std::get<Hello>(*parsed.message).version, protocolVersion + 4);
    // The first version's hello: the header alone, every other byte zero.
    std::vector<std::uint8_t> first = bytesOf(encode(Hello{1}));
    // Parsing must succeed before the next line dereferences the result of parsing the same bytes
    // again.
    ASSERT_TRUE(parseClientMessage(first).message);
    EXPECT_EQ(std::get<Hello>(*parseClientMessage(first).message).version, 1);
}

// Clamps a 64-bit amount to plus or minus maxWheelValue. The parser refuses a wheel amount one
// past that bound, so amounts have to be saturated before they are sent.
TEST(InputProtocol, WheelValuesSaturateToTheWiresBound) {
    struct Case {
        const char* name;
        std::int64_t value;
        std::int32_t expected;
    };
    // The sums are widened to 64 bits before the arithmetic, otherwise they would overflow in the
    // test itself. Twice INT32_MAX is 4294967294; cut down to 32 bits it would read as -2 and turn
    // the wheel the other way, while saturation keeps the direction. The bounds are symmetric, so
    // INT32_MIN gives -maxWheelValue.
    const std::vector<Case> cases = {
        {"zero", 0, 0},
        {"one notch toward the user", -120, -120},
        {"the bound itself", maxWheelValue, maxWheelValue},
        {"one past the bound", std::int64_t{maxWheelValue} + 1, maxWheelValue},
        {"INT32_MAX keeps its sign", INT32_MAX, maxWheelValue},
        {"two INT32_MAX in one report", 2 * std::int64_t{INT32_MAX}, maxWheelValue},
        {"INT32_MIN keeps its sign", INT32_MIN, -maxWheelValue},
        {"INT32_MAX notches in hi-res units", std::int64_t{INT32_MAX} * 120, maxWheelValue},
        {"the 64-bit extremes", INT64_MIN, -maxWheelValue},
    };
    for (const Case& c : cases) EXPECT_EQ(saturatedWheelValue(c.value), c.expected) << c.name;
}

// Refusals share hello's exemption from the version check, while a welcome of another version is
// rejected. This way a client can still show why a service with a different version turned it
// down.
TEST(InputProtocol, ARefusalOfAnyVersionIsReadAndShown) {
    // The text is 41 characters long, within the 48 bytes that the longest refusal text takes up,
    // so it must come back uncut.
    Refusal refusal{RefusalReason::otherVersion, 9, "the input service speaks version 9, not 1"};
    const Parsed<ServiceMessage> parsed = parseServiceMessage(encode(ServiceMessage{refusal}));
    ASSERT_TRUE(parsed.message);
    EXPECT_EQ(refusalText(std::get<Refusal>(*parsed.message)), "the input service speaks version 9, not 1");
    // Without a text of its own, the reason speaks.
    EXPECT_EQ(refusalText(Refusal{RefusalReason::busy, 9, ""}), "the input service serves another client");
}

TEST(InputProtocol, ServiceMessagesAClientMustNotBelieve) {
    // A valid press to start from: nonzero sequence, no verdict asked for, no wheel amounts.
    TapEvent press;
    press.sequence = 3;
    press.type = EventType::leftMouseDown;
    const std::vector<std::uint8_t> pressBytes = bytesOf(encode(ServiceMessage{press}));
    Refusal refusal{RefusalReason::busy, protocolVersion, "busy"};
    const std::vector<std::uint8_t> refusalBytes = bytesOf(encode(ServiceMessage{refusal}));
    // In a tap event the sequence is at offset 8, the type at 16, the flags at 24, the wheel lines
    // from 48 and the wheel units from 56. The row past the wheel bound first changes the type to
    // 22, since a press may not carry wheel amounts and would hide the check on the bound. In the
    // refusal, offset 17 is the second character of "busy", because the text starts at 16.
    const std::vector<Malformed> rows = {
        {"a welcome of another version", bytesOf(encode(ServiceMessage{Welcome{protocolVersion + 1}})), Fault::version},
        {"an event of an unknown type (a key press)", with<std::uint32_t>(pressBytes, 16, 10), Fault::value},
        {"a press asking for a verdict", with<std::uint8_t>(pressBytes, 21, 1), Fault::value},
        {"an event without a number", with<std::uint64_t>(pressBytes, 8, 0), Fault::value},
        {"a press of another version", with<std::uint16_t>(pressBytes, 4, 1), Fault::version},
        {"a wheel past the wire's bound",
         with<std::int32_t>(with<std::uint32_t>(pressBytes, 16, 22), 56, maxWheelValue + 1), Fault::value},
        {"a press carrying wheel lines", with<std::int32_t>(pressBytes, 48, 1), Fault::value},
        {"flags outside the modifiers", with<std::uint64_t>(pressBytes, 24, 1), Fault::value},
        {"a refusal text with a control character", with<std::uint8_t>(refusalBytes, 17, 0x1b), Fault::value},
        {"a client's hello", bytesOf(encode(Hello{})), Fault::kind},
    };
    for (const Malformed& row : rows) {
        const Parsed<ServiceMessage> parsed = parseServiceMessage(row.bytes);
        EXPECT_FALSE(parsed.message) << row.name;
        // The fault is compared as well as the missing message, so a row refused for some other
        // reason still fails, and the name of the actual fault is printed.
        EXPECT_EQ(parsed.fault, row.fault) << row.name << ": " << faultName(parsed.fault);
    }
}

} // namespace
} // namespace rovelin::wire
