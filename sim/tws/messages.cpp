/*
 * Turns the gateway's data into TWS message payloads and reads numbers and placed orders out of
 * received fields. Most builders append their values to a Fields object in protocol order and
 * return its payload; a value added, dropped or moved shifts what the client reads after it.
 * open_order() works differently: it patches a recorded message by position, because most of that
 * message never changes. Parsers return nullopt for bad input, and read_place_order() also gives a
 * reason in words. Nothing is kept between calls except the split template.
 */
#include "sim/tws/messages.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/wire.h"

namespace tavrik::sim::twsgw {
namespace {

// A recorded openOrder of a plain stock market order; the fields that
// describe our order are replaced, the rest is what TWS sends for any
// ordinary order (including the "None" delta-neutral type and its block).
constexpr std::string_view kOpenOrderTemplate =
    "5|13|76792991|TSLA|STK||0|?||SMART|USD|TSLA|NMS|BUY|100|MKT|0.0|0.0|DAY||DU1234567||0||100|1376327563|0|0|0||"
    "1376327563.0/DU1234567/100|||||||||0||-1|0||||||2147483647|0|0|0||3|0|0||0|0||0|None||0||||?|0|0||0|0||||||0|0|0|"
    "2147483647|2147483647|||0||IB|0|0||0|0|PreSubmitted|1.7976931348623157E308|1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308||||||1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|||0||0|0|0|None|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|"
    "1.7976931348623157E308|1.7976931348623157E308|0||||0|1|0|0|0|||0|2147483647|2147483647|"
    "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308||0||0||2147483647||0|";

// Positions in the template (with the delta-neutral block present).
enum OpenOrderField : std::size_t {
    // Indexes count from 0, with the message number at 0: in "5|13|76792991|TSLA|" the order id 13
    // is at 1 and the symbol at 3. Adding or removing a template field moves the positions after
    // it.
    kOrderId = 1, kConId = 2, kSymbol = 3, kExchange = 9, kCurrency = 10, kLocalSymbol = 11, kTradingClass = 12,
    kAction = 13, kQuantity = 14, kOrderType = 15, kLmtPrice = 16, kAuxPrice = 17, kTif = 18, kOcaGroup = 19,
    kAccount = 20, kClientId = 24, kPermId = 25, kSharesAllocation = 30, kOcaType = 53, kParentId = 57, kStatus = 93, kCommission = 103, kCommissionCurrency = 106,
    kTrailStopPrice = 73, kTrailingPercent = 74, kTrailStopPrice2 = 126, kLmtPriceOffset = 127,
    kOpenOrderFieldCount = 156,
};

// Treats the bar as a terminator, not a separator: "5|13|" gives two fields, not three, and text
// after the last bar is dropped. Empty fields between bars are kept, which the positions above
// depend on.
std::vector<std::string> bar_fields(std::string_view bars) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (bars[i] == '|') {
            out.emplace_back(bars.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Puts a zero byte after each field, the last and the empty ones included, so the receiver finds
// the same number of fields.
std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += f;
        out.push_back('\0');
    }
    return out;
}

// NASDAQ listings share one class name; elsewhere the symbol serves as the class.
std::string trading_class(const InstrumentSpec& instrument) {
    return instrument.exchange == "NASDAQ" ? "NMS" : instrument.symbol;
}

}  // namespace

// The whole text must be a number. Empty text, "12a", " 12" and "+12" give nullopt, and so does a
// value too large for 64 bits.
std::optional<std::int64_t> read_int(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A missing field and an unreadable one look the same to the caller. The range is checked before
// narrowing, so 3000000000 gives nullopt and does not wrap to a negative id.
std::optional<std::int32_t> int_at(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) return std::nullopt;
    const auto value = read_int(fields[index]);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// As strict as read_int() about stray characters, but exponents are read, which the "unset" value
// 1.7976931348623157E308 needs.
std::optional<double> read_number(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string open_order(const OrderView& o) {
    // The template is split once, on the first call. Each call then edits its own copy, so one
    // order's prices cannot show up in the next.
    static const std::vector<std::string> base = bar_fields(kOpenOrderTemplate);
    std::vector<std::string> f = base;
    std::string perm = std::to_string(o.perm_id);
    f[kOrderId] = std::to_string(o.order_id);
    f[kConId] = std::to_string(o.instrument.id);
    f[kSymbol] = o.instrument.symbol;
    f[kExchange] = "SMART";
    f[kCurrency] = o.instrument.currency;
    f[kLocalSymbol] = o.instrument.symbol;
    f[kTradingClass] = trading_class(o.instrument);
    f[kAction] = o.action;
    f[kQuantity] = o.quantity;
    f[kOrderType] = o.order_type;
    // A missing price goes out as "0.0", as in the recorded order, not as an empty field.
    f[kLmtPrice] = o.limit_price ? number_text(*o.limit_price) : "0.0";
    f[kAuxPrice] = o.aux_price ? number_text(*o.aux_price) : "0.0";
    // Must come after the aux price is written above, because it blanks that field again.
    if (o.trailing_percent) {
        f[kTrailingPercent] = number_text(*o.trailing_percent);
        f[kAuxPrice] = "";  // the trail is the percent, not an amount
    }
    // The message carries the trail stop price in two places, and both must agree.
    if (o.trail_stop_price) f[kTrailStopPrice] = f[kTrailStopPrice2] = number_text(*o.trail_stop_price);
    if (o.lmt_price_offset) f[kLmtPriceOffset] = number_text(*o.lmt_price_offset);
    f[kTif] = o.tif;
    f[kOcaGroup] = o.oca_group;
    // TWS reports ocaType 3 for an order outside any group.
    f[kOcaType] = std::to_string(o.oca_group.empty() ? 3 : o.oca_type);
    f[kParentId] = std::to_string(o.parent_id);
    f[kAccount] = o.account;
    f[kClientId] = std::to_string(o.client_id);
    f[kPermId] = perm;
    // For example, permanent id 42, account DU111 and quantity 100 give "42.0/DU111/100".
    f[kSharesAllocation] = perm + ".0/" + o.account + "/" + o.quantity;
    f[kStatus] = o.status;
    // Until a commission is known, the template's own values stay in these two fields.
    if (o.commission) {
        f[kCommission] = number_text(*o.commission);
        f[kCommissionCurrency] = "USD";
    }
    return join(f);
}

// Covers the trailing types as well: "TRAIL" passes both tests, "STP" just this one.
bool is_stop_type(std::string_view t) { return t == "STP" || t == "STP LMT" || is_trail_type(t); }
bool is_trail_type(std::string_view t) { return t == "TRAIL" || t == "TRAIL LIMIT"; }

// This message has no version field, so the order id follows the message number directly. The last
// two values are the reason an order is held, left empty, and the market cap price, 0.
std::string order_status(const OrderView& o) {
    Fields f;
    f.num(3).num(o.order_id).text(o.status).dbl(o.filled).dbl(o.remaining).dbl(o.avg_fill_price).num(o.perm_id)
        .num(o.parent_id).dbl(o.last_fill_price).num(o.client_id).empty().num(0);
    return f.payload();
}

// Executions name their side differently from orders: "BUY" becomes "BOT", and any other action
// "SLD". The contract part says SMART, while the execution part names the instrument's own
// exchange.
std::string exec_details(std::int32_t req_id, const OrderView& o, const FillView& x) {
    Fields f;
    f.num(11).num(req_id).num(o.order_id).num(o.instrument.id).text(o.instrument.symbol).text("STK").empty().text("0.0")
        .empty().empty().text("SMART").text(o.instrument.currency).text(o.instrument.symbol)
        .text(trading_class(o.instrument)).text(x.exec_id).text(x.time).text(o.account).text(o.instrument.exchange)
        .text(o.action == "BUY" ? "BOT" : "SLD").dbl(x.shares).dbl(x.price).num(o.perm_id).num(o.client_id).num(0)
        .dbl(x.cum_qty).dbl(x.avg_price).empty().empty().empty().empty().num(2).num(0).empty();
    return f.payload();
}

// Without a realized profit the largest double goes out, which clients read as "not set"; a 0
// would claim a trade that broke even. The yield after it is unset in the same way.
std::string commission_report(std::string_view exec_id, double commission, std::optional<double> realized_pnl) {
    Fields f;
    f.num(59).num(1).text(exec_id).dbl(commission).text("USD");
    if (realized_pnl) {
        f.dbl(*realized_pnl);
    } else {
        f.text(kMaxDouble);
    }
    f.text(kMaxDouble).empty();
    return f.payload();
}

// The empty field is the place for the extra reject details of an order. The time is in
// milliseconds, unlike that of current_time().
std::string error_message(std::int32_t id, int code, std::string_view text, std::int64_t time_ms) {
    Fields f;
    f.num(4).num(id).num(code).text(text).empty().num(time_ms);
    return f.payload();
}

// Names the instrument's own exchange, where open_order() and contract_data() say SMART.
std::string position(std::string_view account, const InstrumentSpec& i, double quantity, double avg_cost) {
    Fields f;
    f.num(61).num(3).text(account).num(i.id).text(i.symbol).text("STK").empty().text("0.0").empty().empty()
        .text(i.exchange).text(i.currency).text(i.symbol).text(trading_class(i)).dbl(quantity).dbl(avg_cost);
    return f.payload();
}

// Trading hours and market rules are fixed text, whatever the gateway's clock says. The quantity
// increment is sent twice, as the smallest order size and as the step between sizes. The price
// step comes from order_tick().
std::string contract_data(std::int32_t req_id, const InstrumentSpec& i) {
    const double tick = order_tick(i);
    Fields f;
    f.num(10).num(req_id).text(i.symbol).text("STK").empty().empty().num(0).empty().text("SMART").text(i.currency)
        .text(i.symbol).text(trading_class(i)).text(trading_class(i)).num(i.id).dbl(tick).empty()
        .text("ACTIVETIM,AD,ALERT,ALGO,DAY,GTC,IOC,LMT,MKT,STP,STPLMT,TRAIL")
        .text("SMART,AMEX,NYSE,ARCA,ISLAND,BATS,IEX," + i.exchange).num(1).num(0).text(i.description)
        .text(i.exchange).empty().empty().empty().empty().text("US/Eastern")
        .text("20250115:0400-20250115:2000;20250116:0400-20250116:2000")
        .text("20250115:0930-20250115:1600;20250116:0930-20250116:1600").empty().empty().num(0).num(1).empty()
        .empty().text("26,26,26,26,26,26,26,26").empty().text(i.type == "ETF" ? "ETF" : "COMMON")
        .dbl(i.quantity_increment).dbl(i.quantity_increment).text("100").num(0);
    return f.payload();
}

// The client reads as many entries as the leading count says. Within an entry, the 1 counts the
// derivative types that follow, here "OPT", so a longer list needs a larger number.
std::string symbol_samples(std::int32_t req_id, const std::vector<InstrumentSpec>& instruments) {
    Fields f;
    f.num(79).num(req_id).num(instruments.size());
    for (const auto& i : instruments) {
        f.num(i.id).text(i.symbol).text("STK").text(i.exchange).text(i.currency).num(1).text("OPT").text(i.description)
            .empty();
    }
    return f.payload();
}

std::string account_summary(std::int32_t req_id, std::string_view account, std::string_view tag,
                            std::string_view value, std::string_view currency) {
    Fields f;
    f.num(63).num(1).num(req_id).text(account).text(tag).text(value).text(currency);
    return f.payload();
}

std::string pnl(std::int32_t req_id, double daily, double unrealized, double realized) {
    Fields f;
    f.num(94).num(req_id).dbl(daily).dbl(unrealized).dbl(realized);
    return f.payload();
}

// The mask holds attribute bits; send_quote() sets the lowest one for bid and ask and none for the
// last price.
std::string tick_price(std::int32_t req_id, int tick_type, double price, std::int64_t size, int attr_mask) {
    // TWS writes version 6 into every tick message.
    return Fields().num(1).num(6).num(req_id).num(tick_type).dbl(price).num(size).num(attr_mask).payload();
}

std::string tick_size(std::int32_t req_id, int tick_type, std::int64_t size) {
    return Fields().num(2).num(6).num(req_id).num(tick_type).num(size).payload();
}

std::string market_data_type(std::int32_t req_id, int type) {
    return Fields().num(58).num(1).num(req_id).num(type).payload();
}

std::string tick_req_params(std::int32_t req_id, double min_tick, std::string_view bbo_exchange, int permissions) {
    return Fields().num(81).num(req_id).dbl(min_tick).text(bbo_exchange).num(permissions).payload();
}

std::string next_valid_id(std::int32_t id) { return Fields().num(9).num(1).num(id).payload(); }

std::string managed_accounts(const std::vector<std::string>& accounts) {
    std::string list;
    // Commas go between names, not after the last: DU111 and U222 give "DU111,U222".
    for (const auto& a : accounts) list += (list.empty() ? "" : ",") + a;
    return Fields().num(15).num(1).text(list).payload();
}

std::string current_time(std::int64_t epoch_seconds) { return Fields().num(49).num(1).num(epoch_seconds).payload(); }
// Formats in UTC whatever the machine's time zone: 86400 gives "19700102 00:00:00". gmtime_r fills
// the local struct, so threads do not share a result buffer.
std::string bar_time_text(std::int64_t epoch_seconds) {
    std::time_t seconds = static_cast<std::time_t>(epoch_seconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S", &utc);
    return text;
}

// The bar count goes first and tells the client how many groups of eight values to read. With
// format 2 the times go out as epoch seconds, with any other format as UTC text.
std::string historical_data(std::int32_t req_id, const std::vector<MinuteBar>& bars, int format_date) {
    Fields f;
    f.num(17).num(req_id).num(bars.size());
    for (const MinuteBar& bar : bars) {
        const std::int64_t seconds = bar.minute * 60;
        f.text(format_date == 2 ? std::to_string(seconds) : bar_time_text(seconds));
        // No trades are recorded to weigh, so the average price is the mean of the four prices:
        // 10, 12, 9 and 11 give "10.5000".
        const double wap = (bar.open + bar.high + bar.low + bar.close) / 4;
        f.dbl(bar.open).dbl(bar.high).dbl(bar.low).dbl(bar.close).num(bar.volume);
        // The trade count is derived as one trade per 100 shares, rounded down: a volume of 250
        // gives 2, and 99 gives 0.
        f.text(fmt::format("{:.4f}", wap)).num(bar.volume / 100);
    }
    return f.payload();
}

// historical_data() carries no date range, so it is sent here.
std::string historical_data_end(std::int32_t req_id, std::string_view start, std::string_view end) {
    return Fields().num(108).num(req_id).text(start).text(end).payload();
}

// These two end markers carry no request id, so their text is constant; the three after them name
// the request they finish.
std::string position_end() { return Fields().fixed("62|1|").payload(); }
std::string open_order_end() { return Fields().fixed("53|1|").payload(); }
std::string account_summary_end(std::int32_t req_id) { return Fields().num(64).num(1).num(req_id).payload(); }
std::string contract_data_end(std::int32_t req_id) { return Fields().num(52).num(1).num(req_id).payload(); }
std::string exec_details_end(std::int32_t req_id) { return Fields().num(55).num(1).num(req_id).payload(); }

// Returns the order, or nullopt with the reason in why. The caller must pass why in empty, because
// the optional prices below take any text in it as a failure. Symbol, action, quantity and order
// type are copied as text without being judged here.
std::optional<PlacedOrder> read_place_order(const std::vector<std::string>& f, std::string& why) {
    // Plain stock orders carry exactly 119 fields; the optional blocks (combo
    // legs, algo parameters, conditions, ...) are not served by the gateway.
    if (f.size() != 119) {
        why = "placeOrder with " + std::to_string(f.size()) + " fields (119 expected)";
        return std::nullopt;
    }
    PlacedOrder o;
    auto id = read_int(f[1]);
    if (!id) {
        why = "order id '" + f[1] + "' is not a number";
        return std::nullopt;
    }
    o.order_id = static_cast<std::int32_t>(*id);
    o.symbol = f[3];
    o.sec_type = f[4];
    o.exchange = f[9];
    o.currency = f[11];
    o.action = f[16];
    o.quantity = f[17];
    o.order_type = f[18];
    // An empty price is left unset, which differs from a price of 0; text that is not a number
    // refuses the whole order.
    if (!f[19].empty()) {
        o.limit_price = read_number(f[19]);
        if (!o.limit_price) {
            why = "limit price '" + f[19] + "' is not a number";
            return std::nullopt;
        }
    }
    if (!f[20].empty()) {
        o.aux_price = read_number(f[20]);
        if (!o.aux_price) {
            why = "aux price '" + f[20] + "' is not a number";
            return std::nullopt;
        }
    }
    // Unset doubles come as empty or as the largest double.
    const auto optional_price = [&](std::size_t index, std::optional<double>& out) {
        if (f[index].empty()) return true;
        out = read_number(f[index]);
        // So 1.7976931348623157E308 ends up unset and is accepted, "12.5" is kept, and "abc" fills
        // in why and fails.
        if (out && *out >= 1e308) out.reset();
        else if (!out) why = "field " + std::to_string(index) + " '" + f[index] + "' is not a number";
        return why.empty();
    };
    // Stops at the first bad field, so the reason names that one.
    if (!optional_price(68, o.trail_stop_price) || !optional_price(69, o.trailing_percent) ||
        !optional_price(92, o.lmt_price_offset)) {
        return std::nullopt;
    }
    o.tif = f[21];
    o.oca_group = f[22];
    o.account = f[23];
    // Unlike the prices, these three may not be empty, since read_int() refuses empty text.
    const auto transmit = read_int(f[27]);
    const auto parent = read_int(f[28]);
    const auto oca_type = read_int(f[46]);
    if (!transmit || (*transmit != 0 && *transmit != 1) || !parent || !oca_type) {
        why = "transmit, parentId or ocaType is not a number";
        return std::nullopt;
    }
    // Transmit is known to be 0 or 1 by now; 0 marks an order staged to wait for the rest of its
    // bracket.
    o.transmit = *transmit == 1;
    o.parent_id = static_cast<std::int32_t>(*parent);
    o.oca_type = static_cast<std::int32_t>(*oca_type);
    return o;
}

}  // namespace tavrik::sim::twsgw
