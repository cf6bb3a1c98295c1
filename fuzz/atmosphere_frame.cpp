// Pushed Atmosphere frames of the DXtrade channel: splitting at "|", the
// tracking id, every envelope, and folding each message into the state the
// screen shows.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dxtrade/ws.h"
#include "core/state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    dxtrade::ws::AtmosphereFrame frame = dxtrade::ws::parse_atmosphere_frame(text);
    AppState state;
    for (dxtrade::DxTradeMessage& message : frame.messages) dxtrade::ws::apply_message(state, std::move(message));
    return 0;
}
