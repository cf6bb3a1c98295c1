/*
 * Keeps the followed symbol under a mutex, so that one thread can set it while another copies it,
 * and picks that symbol's usable trades out of one message as tape prints, in message order.
 */
#include "core/dxtrade/trade_tape.h"

#include <cmath>

namespace tavrik::dxtrade {

void TapeFollow::follow(std::string symbol) {
    std::lock_guard lock(mutex_);
    symbol_ = std::move(symbol);
}

std::string TapeFollow::followed() const {
    std::lock_guard lock(mutex_);
    return symbol_;
}

std::optional<events::Tape> trade_prints(const msg::Trades& trades, const std::string& symbol) {
    if (symbol.empty()) return std::nullopt;
    events::Tape tape{symbol, {}};
    for (size_t i = 0; i < trades.quotes.size(); ++i) {
        const PriceQuote& trade = trades.quotes[i];
        // NaN <= 0 is false, so it is the finite test that keeps a NaN price off the tape.
        if (trade.symbol != symbol || !trade.last || !std::isfinite(*trade.last) || *trade.last <= 0) continue;
        events::TapePrint print;
        print.time_ms = trade.time.value_or(0);
        print.price = *trade.last;
        // `sizes` may be shorter than `quotes`; a missing, zero or negative size becomes 0.
        const std::optional<int64_t> size = i < trades.sizes.size() ? trades.sizes[i] : std::nullopt;
        print.size = size && *size > 0 ? double(*size) : 0.0;
        tape.prints.push_back(std::move(print));
    }
    if (tape.prints.empty()) return std::nullopt;
    return tape;
}

}  // namespace tavrik::dxtrade
