// The byte stream from TWS: cut into frames however TCP delivers it (the
// first byte picks the chunk size), the server hello, and every frame
// decoded by the message decoders.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::tws;
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    FrameBuffer frames(1 << 16);
    bool hello = true;
    while (!bytes.empty()) {
        const std::size_t take = std::min(chunk, bytes.size());
        frames.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        for (;;) {
            auto next = frames.next();
            if (!next) return 0;  // oversized length: the stream is given up
            if (!*next) break;
            if (hello) {
                hello = !decode_server_hello(**next).has_value();
                continue;
            }
            (void)decode_message(**next);
        }
    }
    return 0;
}
