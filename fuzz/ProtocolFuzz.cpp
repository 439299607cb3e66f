// libFuzzer entry point for the input service's wire protocol: any bytes,
// as a client or as the service might send them. Whatever parses must encode
// back to the very same bytes, and nothing may crash or read out of bounds.

#include "InputProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rovelin::wire;
    const std::span<const std::uint8_t> bytes(data, size);

    const Parsed<ClientMessage> client = parseClientMessage(bytes);
    if (client.message) {
        if (client.fault != Fault::none) std::abort();
        const Bytes again = encode(*client.message);
        if (size != again.size() || std::memcmp(again.data(), data, size) != 0) std::abort();
    } else if (client.fault == Fault::none) {
        std::abort();
    }

    const Parsed<ServiceMessage> service = parseServiceMessage(bytes);
    if (service.message) {
        if (service.fault != Fault::none) std::abort();
        const Bytes again = encode(*service.message);
        if (size != again.size() || std::memcmp(again.data(), data, size) != 0) std::abort();
        if (const auto* refusal = std::get_if<Refusal>(&*service.message)) (void)refusalText(*refusal);
    } else if (service.fault == Fault::none) {
        std::abort();
    }
    return 0;
}
