#pragma once
// The records the TWS API client sends and receives, with the fields a trading
// terminal uses. Decoders read every field of a message; fields not kept here
// are consumed and dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ibkr/tws/decimal.h"

namespace tavrik::tws {

// An instrument as TWS identifies it. For a plain US stock only symbol,
// sec_type, exchange and currency are needed (see stock_contract).
struct Contract {
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;  // "STK", "OPT", "FUT", "BOND", ...
    std::string last_trade_date_or_contract_month;
    double strike = 0.0;
    std::string right;
    std::string multiplier;  // text as TWS sends it; empty for stocks
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
    std::string sec_id_type;
    std::string sec_id;
    std::string description;  // not carried by contract details; see long_name there

    bool operator==(const Contract&) const = default;
};

// Security type "STK", exchange "SMART", currency "USD", everything else empty.
Contract stock_contract(std::string symbol);

// An order as placed and as reported back in open-order records. Defaults are
// those of a plain transmitted customer order.
struct Order {
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;
    std::string action = "BUY";  // "BUY", "SELL", "SSHORT", "SLONG"
    Decimal total_quantity;
    std::string order_type = "LMT";  // "LMT", "MKT", "STP", "STP LMT", ...
    std::optional<double> lmt_price;
    std::optional<double> aux_price;
    std::string tif = "DAY";  // "DAY", "GTC", "IOC", "GTD", "OPG", "FOK", "DTC", ...
    std::string oca_group;
    // With an ocaGroup: 1 cancels the others when one fills, 2 and 3 reduce
    // them (with and without overfill block). 0 outside a group.
    std::int32_t oca_type = 0;
    std::string account;
    std::string order_ref;
    bool transmit = true;
    std::int32_t parent_id = 0;
    bool outside_rth = false;
    bool hidden = false;
    std::string good_after_time;
    std::string good_till_date;
    // Stops and trails: auxPrice is a stop's stop price or a trail's amount;
    // trailingPercent replaces the amount; trailStopPrice is a trail's first
    // stop (empty: TWS starts it from the market); lmtPriceOffset is how far
    // a TRAIL LIMIT's limit stands from its stop. triggerMethod: 0 default,
    // 2 last, 4 bid/ask, 8 mid-point, ...
    std::optional<double> trail_stop_price;
    std::optional<double> trailing_percent;
    std::optional<double> lmt_price_offset;
    std::int32_t trigger_method = 0;
    bool what_if = false;
    bool include_overnight = false;

    bool operator==(const Order&) const = default;
};

// The order-state part of an open-order record.
struct OrderState {
    std::string status;  // "PreSubmitted", "Submitted", "Filled", "Cancelled", ...
    std::optional<double> commission_and_fees;
    std::optional<double> min_commission_and_fees;
    std::optional<double> max_commission_and_fees;
    std::string commission_and_fees_currency;
    std::string warning_text;
    std::string reject_reason;

    bool operator==(const OrderState&) const = default;
};

// openOrder (5).
struct OpenOrder {
    std::int32_t order_id = 0;
    Contract contract;
    Order order;
    OrderState state;

    bool operator==(const OpenOrder&) const = default;
};

// orderStatus (3).
struct OrderStatus {
    std::int32_t order_id = 0;
    std::string status;
    Decimal filled;
    Decimal remaining;
    double avg_fill_price = 0.0;
    std::int64_t perm_id = 0;
    std::int32_t parent_id = 0;
    double last_fill_price = 0.0;
    std::int32_t client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0.0;

    bool operator==(const OrderStatus&) const = default;
};

// Where a message stood in the session's read order, among the executions
// and the followed positions (0: not read by a session). The order stream
// and the position stream are read on two threads, so only this tells
// whether a fill came before or after a picture of the positions. Not part
// of what a record says: it never makes two records differ.
struct ArrivalOrder {
    std::uint64_t seq = 0;

    bool operator==(const ArrivalOrder&) const { return true; }
};

// execDetails (11).
struct Execution {
    std::int32_t req_id = -1;  // -1 for live fills
    std::int32_t order_id = 0;
    Contract contract;
    std::string exec_id;
    std::string time;
    std::string account;
    std::string exchange;  // execution venue
    std::string side;      // "BOT" or "SLD"
    Decimal shares;
    double price = 0.0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    std::int32_t liquidation = 0;
    Decimal cum_qty;
    double avg_price = 0.0;
    std::string order_ref;
    std::string ev_rule;
    std::optional<double> ev_multiplier;
    std::string model_code;
    std::int32_t last_liquidity = 0;
    bool pending_price_revision = false;
    std::string submitter;
    ArrivalOrder arrival;

    bool operator==(const Execution&) const = default;
};

// commissionReport (59).
struct CommissionReport {
    std::string exec_id;
    double commission = 0.0;
    std::string currency;
    std::optional<double> realized_pnl;
    std::optional<double> yield;
    std::int32_t yield_redemption_date = 0;

    bool operator==(const CommissionReport&) const = default;
};

// How an error message (4) is to be taken.
enum class NoticeClass {
    Info,     // farm status and similar connection notices (2104, 2106, 2158, ...)
    Warning,  // the request or order goes on (2109, 2137, 399, 404, other 2100-2169)
    System,   // link between TWS and IB (1100, 1101, 1102, 2110, 1300)
    OrderEvent,  // 202: the order was cancelled
    Failure,  // the request or order with this id failed
};

NoticeClass classify_error_code(int code);

// error (4): a request failure, an order event or a notice.
struct Notice {
    std::int32_t id = -1;  // request id, order id, or -1 for the connection
    std::int32_t code = 0;
    std::string message;
    std::string advanced_order_reject_json;
    std::int64_t time_ms = 0;  // epoch milliseconds

    NoticeClass kind() const { return classify_error_code(code); }
    bool is_failure() const { return kind() == NoticeClass::Failure; }

    bool operator==(const Notice&) const = default;
};

// position (61).
struct Position {
    std::string account;
    Contract contract;
    Decimal position;  // negative for a short position
    double avg_cost = 0.0;
    ArrivalOrder arrival;

    bool operator==(const Position&) const = default;
};

// positionEnd (62) on a followed positions subscription: the picture is
// whole. The rows after the first one are changes; a later one closes a
// picture asked for again.
struct PositionsComplete {
    ArrivalOrder arrival;

    bool operator==(const PositionsComplete&) const = default;
};
using PositionUpdate = std::variant<Position, PositionsComplete>;

// accountSummary (63).
struct AccountSummaryRow {
    std::int32_t req_id = 0;
    std::string account;
    std::string tag;
    std::string value;  // usually a number, but text for tags such as AccountType
    std::string currency;

    bool operator==(const AccountSummaryRow&) const = default;
};

// pnl (94). Unset values (the max-double sentinel or empty) are nullopt.
struct PnL {
    std::int32_t req_id = 0;
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;

    bool operator==(const PnL&) const = default;
};

// One entry of symbolSamples (79).
struct ContractDescription {
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string primary_exchange;
    std::string currency;
    std::vector<std::string> derivative_sec_types;
    std::string description;
    std::string issuer_id;

    bool operator==(const ContractDescription&) const = default;
};

struct TagValue {
    std::string tag;
    std::string value;

    bool operator==(const TagValue&) const = default;
};

// contractData (10).
struct ContractDetails {
    Contract contract;  // con_id, symbol, sec_type, exchange, currency, multiplier, ...
    std::string last_trade_date;
    std::string market_name;
    double min_tick = 0.0;
    std::string order_types;
    std::string valid_exchanges;
    std::int32_t price_magnifier = 0;
    std::int32_t under_con_id = 0;
    std::string long_name;  // \uXXXX escapes already decoded to UTF-8
    std::string contract_month;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id;
    std::vector<std::string> trading_hours;  // sessions, split on ';'
    std::vector<std::string> liquid_hours;
    std::string ev_rule;
    std::optional<double> ev_multiplier;
    std::vector<TagValue> sec_id_list;
    std::int32_t agg_group = 0;
    std::string under_symbol;
    std::string under_sec_type;
    std::string market_rule_ids;
    std::string real_expiration_date;
    std::string stock_type;
    Decimal min_size;
    Decimal size_increment;
    Decimal suggested_size_increment;
    std::vector<TagValue> ineligibility_reasons;  // (id, description)

    bool operator==(const ContractDetails&) const = default;
};

// What the order-update stream (and an open-order download, and a cancel)
// yields: order state, fills, commissions and TWS notices about orders.
using OrderUpdate = std::variant<OrderStatus, OpenOrder, Execution, CommissionReport, Notice>;

}  // namespace tavrik::tws
