#pragma once
// Paths and queries of the DXtrade request operations, relative to the
// session's base URL. Every query value is percent-encoded, so an account,
// symbol or search text cannot add or change query parameters.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrik::dxtrade::endpoints {

inline constexpr std::string_view kOrderPreCheck = "/api/prospectiveMetrics/orders/single";
inline constexpr std::string_view kOrder = "/api/orders/single";
inline constexpr std::string_view kClosePosition = "/api/positions/close";
inline constexpr std::string_view kSubscribeInstruments = "/api/instruments/subscribeInstrumentSymbols";
inline constexpr std::string_view kMarketData = "/api/marketdata";

std::string cancel_order(std::string_view account_id, std::string_view order_chain_id);
std::string order_history(int64_t from_ms, int64_t to_ms);
std::string suggest(std::string_view text);
std::string instrument_info(std::string_view symbol);
std::string locate_issue(std::string_view account_id, std::string_view symbol, int64_t quantity);
std::string locate_accept(std::string_view account_id, std::string_view locate_id);
std::string locate_decline(std::string_view account_id, std::string_view locate_id);

}  // namespace tavrik::dxtrade::endpoints
