#pragma once
// Messages from TWS to the client, decoded. decode_message reads one frame
// payload; ids the client does not implement come back as Unhandled so they
// can be skipped by their frame length.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ibkr/tws/field_reader.h"
#include "core/ibkr/tws/depth.h"
#include "core/ibkr/tws/historical.h"
#include "core/ibkr/tws/market_data.h"
#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"
#include "core/ibkr/tws/tape.h"

namespace tavrik::tws {

namespace msg_in {
inline constexpr int kTickPrice = 1;
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kError = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecDetails = 11;
inline constexpr int kUpdateMktDepth = 12;
inline constexpr int kUpdateMktDepthL2 = 13;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kHistoricalData = 17;
inline constexpr int kTickGeneric = 45;
inline constexpr int kTickString = 46;
inline constexpr int kCurrentTime = 49;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kExecDetailsEnd = 55;
inline constexpr int kTickSnapshotEnd = 57;
inline constexpr int kMarketDataType = 58;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kTickReqParams = 81;
inline constexpr int kPnl = 94;
inline constexpr int kTickByTick = 99;
inline constexpr int kOrderBound = 100;
inline constexpr int kHistoricalDataEnd = 108;
inline constexpr int kCurrentTimeInMillis = 109;
}  // namespace msg_in

struct NextValidId {
    std::int32_t order_id = 0;
    bool operator==(const NextValidId&) const = default;
};
struct ManagedAccounts {
    std::vector<std::string> accounts;  // split on ',', empty pieces dropped
    bool operator==(const ManagedAccounts&) const = default;
};
struct CurrentTime {
    std::int64_t epoch_ms = 0;  // from currentTime (seconds) or currentTimeInMillis
    bool operator==(const CurrentTime&) const = default;
};
struct ContractDataMessage {
    std::int32_t req_id = 0;
    ContractDetails details;
    bool operator==(const ContractDataMessage&) const = default;
};
struct SymbolSamples {
    std::int32_t req_id = 0;
    std::vector<ContractDescription> descriptions;
    bool operator==(const SymbolSamples&) const = default;
};
// End markers of the replies that have one.
struct ContractDataEnd {
    std::int32_t req_id = 0;
    bool operator==(const ContractDataEnd&) const = default;
};
struct ExecDetailsEnd {
    std::int32_t req_id = 0;
    bool operator==(const ExecDetailsEnd&) const = default;
};
struct AccountSummaryEnd {
    std::int32_t req_id = 0;
    bool operator==(const AccountSummaryEnd&) const = default;
};
struct OpenOrderEnd {
    bool operator==(const OpenOrderEnd&) const = default;
};
struct PositionEnd {
    bool operator==(const PositionEnd&) const = default;
};
struct OrderBound {
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    std::int32_t order_id = 0;
    bool operator==(const OrderBound&) const = default;
};
// A message id this client does not read; skipped whole.
struct Unhandled {
    int id = 0;
    bool operator==(const Unhandled&) const = default;
};

using Incoming = std::variant<OrderStatus, Notice, OpenOrder, NextValidId, ContractDataMessage, Execution,
                              ManagedAccounts, CurrentTime, ContractDataEnd, OpenOrderEnd, ExecDetailsEnd,
                              CommissionReport, Position, PositionEnd, AccountSummaryRow, AccountSummaryEnd,
                              SymbolSamples, PnL, OrderBound, TickPrice, TickSize, TickString, TickGeneric,
                              MarketDataType, TickReqParams, TickSnapshotEnd, HistoricalData, HistoricalDataEnd,
                              TickByTick, DepthUpdate, Unhandled>;

// Decodes one payload. A payload that does not end with a field terminator, a
// missing field or a malformed number is a Protocol error naming the message
// and the field. Fields beyond the layout are ignored.
Result<Incoming> decode_message(std::string_view payload);

// The same on a reader positioned at the message id; afterwards the reader
// shows how many fields were left over.
Result<Incoming> decode_message(FieldReader& reader);

// Name of an incoming message id ("openOrder"), or "message N".
std::string incoming_name(int id);

// Body decoders, called with the reader just past the message id.
OpenOrder decode_open_order(FieldReader& reader);
OrderStatus decode_order_status(FieldReader& reader);
Execution decode_exec_details(FieldReader& reader);
CommissionReport decode_commission_report(FieldReader& reader);
ContractDataMessage decode_contract_data(FieldReader& reader);
SymbolSamples decode_symbol_samples(FieldReader& reader);
TickPrice decode_tick_price(FieldReader& reader);
TickSize decode_tick_size(FieldReader& reader);
TickString decode_tick_string(FieldReader& reader);
TickGeneric decode_tick_generic(FieldReader& reader);
MarketDataType decode_market_data_type(FieldReader& reader);
TickReqParams decode_tick_req_params(FieldReader& reader);

// The server hello: exactly two fields, version and connection time.
struct ServerHello {
    int version = 0;
    std::string connection_time;
};
// nullopt when the payload is not a two-field hello (such frames are skipped
// while waiting for it).
std::optional<ServerHello> decode_server_hello(std::string_view payload);

}  // namespace tavrik::tws
