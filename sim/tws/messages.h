#pragma once
// Messages the paper gateway sends, laid out as TWS lays them out at server
// version 200, and the reading of the client's placeOrder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/book/types.h"
#include "sim/tws/history.h"

namespace tavrik::sim::twsgw {

// What the gateway reports about one order.
struct OrderView {
    std::int32_t order_id = 0;
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;
    InstrumentSpec instrument;
    std::string action;      // "BUY" / "SELL"
    std::string order_type;  // "LMT" / "MKT" / "STP"
    std::string tif;
    std::string account;
    std::string quantity;  // decimal text as placed
    std::optional<double> limit_price;
    std::optional<double> aux_price;  // a stop order's stop price, a trail's amount
    std::optional<double> trailing_percent;  // a trail by percent
    std::optional<double> trail_stop_price;  // where a trail's stop stands now
    std::optional<double> lmt_price_offset;  // a TRAIL LIMIT's limit from its stop
    std::int32_t parent_id = 0;       // a bracket child's entry
    std::string oca_group;
    std::int32_t oca_type = 0;
    std::string status;  // TWS status word
    double filled = 0;
    double remaining = 0;
    double avg_fill_price = 0;
    double last_fill_price = 0;
    std::optional<double> commission;
};

struct FillView {
    std::string exec_id;
    std::string time;  // "yyyymmdd  hh:mm:ss"
    double shares = 0;
    double price = 0;
    double cum_qty = 0;
    double avg_price = 0;
};

std::string open_order(const OrderView& order);
std::string order_status(const OrderView& order);
std::string exec_details(std::int32_t req_id, const OrderView& order, const FillView& fill);
std::string commission_report(std::string_view exec_id, double commission, std::optional<double> realized_pnl);
std::string error_message(std::int32_t id, int code, std::string_view text, std::int64_t time_ms);
std::string position(std::string_view account, const InstrumentSpec& instrument, double quantity, double avg_cost);
std::string contract_data(std::int32_t req_id, const InstrumentSpec& instrument);
std::string symbol_samples(std::int32_t req_id, const std::vector<InstrumentSpec>& instruments);
std::string account_summary(std::int32_t req_id, std::string_view account, std::string_view tag,
                            std::string_view value, std::string_view currency);
std::string pnl(std::int32_t req_id, double daily, double unrealized, double realized);
std::string next_valid_id(std::int32_t id);
// Market data: ticks, the data type of a request, its parameters.
std::string tick_price(std::int32_t req_id, int tick_type, double price, std::int64_t size, int attr_mask);
std::string tick_size(std::int32_t req_id, int tick_type, std::int64_t size);
std::string market_data_type(std::int32_t req_id, int type);
std::string tick_req_params(std::int32_t req_id, double min_tick, std::string_view bbo_exchange, int permissions);
std::string managed_accounts(const std::vector<std::string>& accounts);
// historicalData with every bar, their times as formatDate asked (1
// "yyyyMMdd HH:mm:ss" in UTC, 2 epoch seconds), and historicalDataEnd.
std::string historical_data(std::int32_t req_id, const std::vector<MinuteBar>& bars, int format_date);
std::string historical_data_end(std::int32_t req_id, std::string_view start, std::string_view end);
// A time as reqHistoricalData's formatDate 1 writes it, in UTC.
std::string bar_time_text(std::int64_t epoch_seconds);
std::string current_time(std::int64_t epoch_seconds);
// End markers: positionEnd, openOrderEnd, and those carrying a request id.
std::string position_end();
std::string open_order_end();
std::string account_summary_end(std::int32_t req_id);
std::string contract_data_end(std::int32_t req_id);
std::string exec_details_end(std::int32_t req_id);

// The fields of a placeOrder that the gateway acts on.
struct PlacedOrder {
    std::int32_t order_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string exchange;
    std::string currency;
    std::string action;
    std::string quantity;
    std::string order_type;
    std::optional<double> limit_price;
    std::optional<double> aux_price;
    std::optional<double> trail_stop_price;  // #68
    std::optional<double> trailing_percent;  // #69
    std::optional<double> lmt_price_offset;  // #92
    std::string tif;
    std::string oca_group;
    std::string account;
    bool transmit = true;
    std::int32_t parent_id = 0;
    std::int32_t oca_type = 0;
};

// Reads a placeOrder (message id included); a message that is not 119 fields
// of the right kinds gives nullopt and the reason in `why`.
std::optional<PlacedOrder> read_place_order(const std::vector<std::string>& fields, std::string& why);

// Whether the gateway holds an order of this type until the price reaches
// its stop: STP, STP LMT, TRAIL, TRAIL LIMIT.
bool is_stop_type(std::string_view order_type);
bool is_trail_type(std::string_view order_type);

// Strict whole-number and number readers for client fields.
std::optional<std::int64_t> read_int(std::string_view text);
std::optional<double> read_number(std::string_view text);
// The field at `index` as a 32-bit integer; nullopt when missing or not one.
std::optional<std::int32_t> int_at(const std::vector<std::string>& fields, std::size_t index);

}  // namespace tavrik::sim::twsgw
