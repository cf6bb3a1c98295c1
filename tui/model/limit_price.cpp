/*
 * Looks up a symbol's latest quote in the state, to price a limit order from it or to hand its bid
 * and ask to the stop rules.
 */
#include "tui/model/limit_price.h"

#include "core/stop_rules.h"

namespace tavrik::tui {

std::optional<double> get_limit_price(const AppState& state, const std::string& symbol, bool buy,
                                      std::optional<double> offset) {
    const auto it = state.quotes.find(symbol);
    if (it == state.quotes.end()) return std::nullopt;
    const PriceQuote& quote = it->second;
    std::optional<double> reference = buy ? quote.ask : quote.bid;
    if (!reference) reference = quote.last;
    if (!reference) return std::nullopt;
    // The offset keeps its sign for both sides: a bid of 99.50 with an offset of -0.10 gives
    // 99.40.
    return *reference + offset.value_or(0.0);
}

std::optional<std::string> stop_problem_at_quote(const StopOrder& order, const AppState& state) {
    const auto it = state.quotes.find(order.symbol);
    if (it == state.quotes.end()) return stop_order_problem(order, std::nullopt, std::nullopt);
    return stop_order_problem(order, it->second.bid, it->second.ask);
}

}  // namespace tavrik::tui
