// Report translation on arbitrary evdev reports, as a hostile or broken
// device could send them. Input: one byte of options (bit 0: the client
// dropped the wheel event, bit 1 / 2: the device has a vertical / horizontal
// hi-res wheel), then events of 8 bytes each: type and code (16 bits each)
// and value (32 bits), little-endian, as struct input_event carries them.

#include "FuzzCheck.h"

#include <EvdevReport.h>
#include <InputProtocol.h>
#include <TapEventConversion.h>
#include <TapEventRules.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using rovelin::EvdevInput;

std::vector<EvdevInput> events(const std::uint8_t* data, std::size_t size) {
    std::vector<EvdevInput> report;
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        EvdevInput input;
        std::uint32_t value = 0;
        input.type = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
        input.code = static_cast<std::uint16_t>(data[at + 2] | data[at + 3] << 8);
        for (int i = 3; i >= 0; --i) value = value << 8 | data[at + 4 + static_cast<std::size_t>(i)];
        std::memcpy(&input.value, &value, sizeof value);
        report.push_back(input);
    }
    return report;
}

bool sameSign(std::int64_t a, std::int64_t b) { return (a > 0) == (b > 0) && (a < 0) == (b < 0); }

void checkTranslation(const std::vector<EvdevInput>& report) {
    // The way the engine gets them: records, tap events on the wire, the client's events.
    std::size_t wheels = 0;
    std::size_t presses = 0;
    std::uint64_t sequence = 1;
    for (const rovelin::TapRecord& record : rovelin::tapRecords(report, 0, 123)) {
        const rovelin::wire::TapEvent sent = rovelin::tapEventFor(record, 7, sequence++, true);
        const auto parsed = rovelin::wire::parseServiceMessage(rovelin::wire::encode(sent));
        ROVELIN_FUZZ_CHECK(parsed.message.has_value());
        const auto* received = std::get_if<rovelin::wire::TapEvent>(&*parsed.message);
        ROVELIN_FUZZ_CHECK(received != nullptr);
        const rovelin::ScrollEvent event = rovelin::scrollEventFor(*received, {10, 20});
        if (event.type() == rovelin::EventType::scrollWheel) {
            ++wheels;
            // Wheel events from a device are notches, never continuous.
            ROVELIN_FUZZ_CHECK(event.integerValue(rovelin::EventField::scrollWheelIsContinuous) == 0);
        } else {
            ++presses;
        }
    }
    std::size_t pressesIn = 0;
    bool anyWheel = false;
    for (const EvdevInput& input : report) {
        pressesIn += input.type == EV_KEY && input.value == 1 && rovelin::buttonPressType(input.code).has_value();
        anyWheel = anyWheel || (rovelin::isWheelCode(input) && input.value != 0);
    }
    ROVELIN_FUZZ_CHECK(wheels == (anyWheel ? 1u : 0u));
    ROVELIN_FUZZ_CHECK(presses == pressesIn);
}

void checkTapEvents(const std::vector<EvdevInput>& report) {
    // Whatever a device reports, what the service tells of it parses on the
    // client's side, and a wheel keeps the sign of its sums.
    std::uint64_t sequence = 1;
    for (const rovelin::TapRecord& record : rovelin::tapRecords(report, rovelin::EventFlag::shift, 123)) {
        const rovelin::wire::TapEvent event = rovelin::tapEventFor(record, 7, sequence++, true);
        const auto parsed = rovelin::wire::parseServiceMessage(rovelin::wire::encode(event));
        ROVELIN_FUZZ_CHECK(parsed.message.has_value());
        ROVELIN_FUZZ_CHECK(sameSign(event.verticalLines, record.verticalLines));
        ROVELIN_FUZZ_CHECK(sameSign(event.horizontalLines, record.horizontalLines));
        ROVELIN_FUZZ_CHECK(sameSign(event.verticalUnits, record.verticalUnits));
        ROVELIN_FUZZ_CHECK(sameSign(event.horizontalUnits, record.horizontalUnits));
    }
}

void checkForwarding(const std::vector<EvdevInput>& report, bool dropped, rovelin::WheelResolution resolution) {
    const rovelin::EvdevReport out = rovelin::forwardedReport(report, dropped, resolution);
    // Every event of the report reaches the clone in order, except the wheel
    // codes of a dropped wheel event; the only additions are hi-res twins of
    // passed notches, just before them and with their sign.
    std::size_t at = 0;
    for (const EvdevInput& input : report) {
        if (dropped && rovelin::isWheelCode(input)) continue;
        const bool twinned = input.type == EV_REL &&
                             ((input.code == REL_WHEEL && !resolution.verticalHiRes) ||
                              (input.code == REL_HWHEEL && !resolution.horizontalHiRes));
        if (twinned) {
            ROVELIN_FUZZ_CHECK(at < out.size());
            const EvdevInput& twin = out[at++];
            ROVELIN_FUZZ_CHECK(twin.type == EV_REL);
            ROVELIN_FUZZ_CHECK(twin.code == (input.code == REL_WHEEL ? REL_WHEEL_HI_RES : REL_HWHEEL_HI_RES));
            ROVELIN_FUZZ_CHECK(sameSign(twin.value, input.value));
        }
        ROVELIN_FUZZ_CHECK(at < out.size() && out[at] == input);
        ++at;
    }
    ROVELIN_FUZZ_CHECK(at == out.size());
}

void checkKeys(const std::vector<EvdevInput>& report) {
    // A clone that saw only the first half of the report is brought to the
    // device's state by what reconcileKeys sends.
    rovelin::HeldKeys device;
    rovelin::HeldKeys clone;
    rovelin::noteKeys(device, report);
    rovelin::noteKeys(clone, std::span(report).first(report.size() / 2));
    rovelin::noteKeys(clone, rovelin::reconcileKeys(clone, device));
    ROVELIN_FUZZ_CHECK(clone == device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool dropped = (data[0] & 1) != 0;
    const rovelin::WheelResolution resolution{(data[0] & 2) != 0, (data[0] & 4) != 0};
    const std::vector<EvdevInput> report = events(data + 1, size - 1);
    checkTranslation(report);
    checkTapEvents(report);
    checkForwarding(report, dropped, resolution);
    checkKeys(report);
    return 0;
}
