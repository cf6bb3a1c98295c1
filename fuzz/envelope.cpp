// One DXtrade message envelope: the general reader, the typed message of
// every type and its broker events, and the direct QUOTE/TRADE reader, which
// must never take a text the general reader refuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/dxtrade/price_reader.h"
#include "core/dxtrade/types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::dxtrade;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<PriceEnvelope> direct = read_price_envelope(text);
    tavrik::Result<WsEnvelope> envelope = parse_envelope(text);
    if (direct && !envelope) std::abort();
    if (!envelope) return 0;
    into_broker_events(into_message(std::move(*envelope)));
    return 0;
}
