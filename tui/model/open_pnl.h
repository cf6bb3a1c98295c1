#pragma once
// Open profit and loss of a position from the live quote, and the day's P&L
// that the daily loss limit watches.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// The average price paid per share. Both back-ends report it as costBasis
// (IBKR's average cost; tavrik-sim's DXtrade side the same); without one it
// is |cost| / |quantity|, since `cost` is a total whose sign differs between
// back-ends (IBKR positive for shorts, DXtrade signed with the quantity).
std::optional<double> average_price(const Position& position);

// quantity × (last − average price), in the account's currency; absent
// without a last price, an average price or a quantity.
std::optional<double> open_pnl(const Position& position, const PriceQuote* quote);

// The open P&L of all the positions, each priced from the quote of its
// symbol; absent when a position that is not flat has none (a partial sum
// would pass for the whole). No positions: 0.
std::optional<double> positions_open_pnl(const std::vector<Position>& positions,
                                         const std::unordered_map<std::string, PriceQuote>& quotes);

// The broker's figure for the day (dayNetPl) where it gives one, otherwise
// realised + open (open absent counts as 0).
std::optional<double> day_pnl(const AccountMetrics* metrics, std::optional<double> realised,
                              std::optional<double> open);

}  // namespace tavrik::tui
