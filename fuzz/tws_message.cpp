// One TWS message payload through the decoders (openOrder, contractData,
// executions, positions, ticks of the account…), and the server hello.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ibkr/tws/incoming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::tws;
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    (void)decode_message(payload);
    (void)decode_server_hello(payload);
    return 0;
}
