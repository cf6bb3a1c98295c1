/*
 * Works out profit from holdings and live quotes, and picks the figure for the day. Absence
 * travels upward: a held position that cannot be priced has no result, and then the total has none
 * either. NaN and infinite inputs count as missing.
 */
#include "tui/model/open_pnl.h"

#include <cmath>

#include "tui/model/positions.h"

namespace tavrik::tui {

namespace {

bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

}  // namespace

std::optional<double> average_price(const Position& position) {
    // A zero or negative costBasis falls through to the total cost: cost -1500 with quantity -10
    // gives 150.
    if (finite(position.costBasis) && *position.costBasis > 0.0) return position.costBasis;
    if (finite(position.cost) && finite(position.quantity) && *position.quantity != 0.0) {
        return std::fabs(*position.cost) / std::fabs(*position.quantity);
    }
    return std::nullopt;
}

std::optional<double> open_pnl(const Position& position, const PriceQuote* quote) {
    if (quote == nullptr || !finite(quote->last) || !finite(position.quantity)) return std::nullopt;
    const auto average = average_price(position);
    if (!average) return std::nullopt;
    // The signed quantity makes a short gain as the price falls: -10 × (95 - 100) = 50.
    return *position.quantity * (*quote->last - *average);
}

std::optional<double> positions_open_pnl(const std::vector<Position>& positions,
                                         const std::unordered_map<std::string, PriceQuote>& quotes) {
    double total = 0.0;
    for (const Position& position : positions) {
        // Flat rows need no quote. A row without a quantity is skipped too, while a NaN quantity
        // goes on and makes the total absent.
        if (!position.quantity || *position.quantity == 0.0) continue;
        const std::optional<std::string> symbol = position_symbol(position);
        const auto quote = symbol ? quotes.find(*symbol) : quotes.end();
        const std::optional<double> open = open_pnl(position, quote == quotes.end() ? nullptr : &quote->second);
        if (!open) return std::nullopt;
        total += *open;
    }
    return total;
}

std::optional<double> day_pnl(const AccountMetrics* metrics, std::optional<double> realised,
                              std::optional<double> open) {
    if (metrics != nullptr && finite(metrics->dayNetPl)) return metrics->dayNetPl;
    if (!finite(realised) && !finite(open)) return std::nullopt;
    // At least one part is finite here, so realised -120 with no open figure gives -120.
    return (finite(realised) ? *realised : 0.0) + (finite(open) ? *open : 0.0);
}

}  // namespace tavrik::tui
