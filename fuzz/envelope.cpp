// One DXtrade message envelope, read twice: by the direct QUOTE/TRADE reader
// and by the general JSON path (a tree, then the wire records). What the
// direct reader takes must read the same both ways: same type, same account,
// same quotes. Every envelope then goes on to its typed message and events.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include "core/dxtrade/price_reader.h"
#include "core/dxtrade/types.h"

namespace {

using namespace tavrik::dxtrade;

// The quotes of a QUOTE or TRADE message; absent for any other message.
std::optional<std::vector<tavrik::PriceQuote>> quotes_of(DxTradeMessage message) {
    if (auto* quotes = std::get_if<msg::Quotes>(&message)) return std::move(quotes->quotes);
    if (auto* trades = std::get_if<msg::Trades>(&message)) return std::move(trades->quotes);
    return std::nullopt;
}

// Quotes hold no NaN (the wire records refuse it), so == compares them fully.
void check_against_general_path(std::string_view text, const PriceEnvelope& direct) {
    tavrik::Result<tavrik::Json> tree = tavrik::parse_json(text);
    if (!tree) std::abort();
    tavrik::Result<WsEnvelope> general = envelope_from_json(std::move(*tree));
    if (!general || general->prices) std::abort();
    if (general->type != direct.type || general->accountId != direct.accountId) std::abort();
    if (quotes_of(into_message(std::move(*general))) != direct.quotes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<PriceEnvelope> direct = read_price_envelope(text)) check_against_general_path(text, *direct);
    tavrik::Result<WsEnvelope> envelope = parse_envelope(text);
    if (!envelope) return 0;
    into_broker_events(into_message(std::move(*envelope)));
    return 0;
}
