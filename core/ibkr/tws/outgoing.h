#pragma once
// Requests from the client to TWS, encoded as frame payloads (fields each
// followed by 0x00, no length prefix). Encoders that take caller text return a
// Result: text that cannot travel in a field is refused, never sent mangled.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

namespace msg_out {
inline constexpr int kReqMktData = 1;
inline constexpr int kCancelMktData = 2;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqOpenOrders = 5;
inline constexpr int kReqIds = 8;
inline constexpr int kReqContractDetails = 9;
inline constexpr int kReqMktDepth = 10;
inline constexpr int kCancelMktDepth = 11;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqHistoricalData = 20;
inline constexpr int kCancelHistoricalData = 25;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqMarketDataType = 59;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
inline constexpr int kReqTickByTickData = 97;
inline constexpr int kCancelTickByTickData = 98;
}  // namespace msg_out

// The raw client hello: "API\0", then a 4-byte length and "v100..200".
std::string client_hello();

Result<std::string> encode_start_api(std::int32_t client_id, std::string_view optional_capabilities = {});
std::string encode_req_ids();
std::string encode_req_managed_accounts();
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
Result<std::string> encode_req_account_summary(std::int32_t req_id, std::string_view group, std::string_view tags);
std::string encode_cancel_account_summary(std::int32_t req_id);
Result<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account, std::string_view model_code);
std::string encode_cancel_pnl(std::int32_t req_id);
Result<std::string> encode_req_matching_symbols(std::int32_t req_id, std::string_view pattern);
Result<std::string> encode_req_contract_details(std::int32_t req_id, const Contract& contract);
Result<std::string> encode_cancel_order(std::int32_t order_id, std::string_view manual_order_cancel_time);
// reqMarketDataType: 1 live, 2 frozen, 3 delayed, 4 delayed frozen.
std::string encode_req_market_data_type(std::int32_t type);
// reqMktData for a streaming request of the default ticks (no combo legs,
// no generic ticks, no snapshot).
Result<std::string> encode_req_mkt_data(std::int32_t req_id, const Contract& contract);
std::string encode_cancel_mkt_data(std::int32_t req_id);

// placeOrder with all 119 fields. Orders that would need one of the optional
// blocks this client does not write (combo legs, PEG BENCH/BEST/MID, IBKRATS
// routing) are refused with InvalidArgument.
Result<std::string> encode_place_order(std::int32_t order_id, const Contract& contract, const Order& order);

}  // namespace tavrik::tws
