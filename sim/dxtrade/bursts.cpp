/*
 * Generates load from arithmetic on a counter, with no randomness, so equal arguments give equal
 * output. Quotes go straight from burst_quote into text frames. Orders are first built as records
 * by order_day, then encoded in batches by order_day_frames.
 */
#include "sim/dxtrade/bursts.h"

#include <algorithm>

#include <fmt/format.h>

#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

MarketQuote burst_quote(std::string_view symbol, int64_t k, int64_t count, int64_t start_ms) {
    // k = 1 gives 100.01, k = 999 gives 109.99 and k = 1000 drops back to 100.00. The last quote
    // takes 111.11 whatever its number.
    const int64_t mid_cents = k == count ? 11111 : 10000 + k % 1000;
    MarketQuote q;
    q.symbol = std::string(symbol);
    q.bid = double(mid_cents - 1) / 100.0;
    q.ask = double(mid_cents + 1) / 100.0;
    q.mid = double(mid_cents) / 100.0;
    q.time_ms = start_ms + k;
    return q;
}

// Five quotes at two per frame give frames of 2, 2 and 1. A count of zero gives no frames, and a
// per_frame below 1 is never matched, so the whole burst lands in one frame.
std::vector<std::string> quote_burst_frames(std::string_view symbol, int64_t count, int per_frame, int64_t start_ms) {
    std::vector<std::string> frames;
    std::string frame;
    int in_frame = 0;
    for (int64_t k = 1; k <= count; ++k) {
        // Written by hand rather than through a JSON tree: a burst of a
        // hundred thousand must be ready in a moment.
        const MarketQuote q = burst_quote(symbol, k, count, start_ms);
        // Doubled braces are fmt's escape for literal ones. The symbol is inserted without JSON
        // escaping, so it must not contain quotes or backslashes.
        const std::string message =
            fmt::format(R"({{"type":"QUOTE","body":[{{"symbol":"{}","bid":{},"ask":{},"markPrice":{},"date":{}}}]}})",
                        q.symbol, q.bid, q.ask, q.mid, q.time_ms);
        // Several messages in one frame each end with a bar, as the
        // platform's bundled frames do.
        frame += wire::frame(message);
        frame += '|';
        if (++in_frame == per_frame || k == count) {
            frames.push_back(std::move(frame));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            frame.clear();
            in_frame = 0;
        }
    }
    return frames;
}

// count must not be negative, because it is cast to size_t for the reserve. Symbols are dealt out
// in turn, and an empty list gives no orders.
std::vector<SimOrder> order_day(const std::string& account, const std::vector<InstrumentSpec>& symbols,
                                int64_t count, int64_t first_id, int64_t end_ms) {
    std::vector<SimOrder> orders;
    if (symbols.empty()) return orders;
    orders.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const InstrumentSpec& instrument = symbols[size_t(i) % symbols.size()];
        SimOrder o;
        o.id = first_id + i;
        o.account = account;
        o.symbol = instrument.symbol;
        o.instrument_id = instrument.id;
        o.side = i % 2 == 0 ? Side::Buy : Side::Sell;
        // Market orders fall on i % 10 of 4 and 9, which the switch below makes cancelled and
        // filled, so none is left working.
        o.type = i % 5 == 4 ? OrderType::Market : OrderType::Limit;
        o.quantity = double(100 * (1 + i % 5));
        if (o.type == OrderType::Limit) o.limit_price = instrument.start_price + double(i % 37) / 100.0;
        o.request_id = fmt::format("day-{}", i);
        // The last order is created one second before end_ms and modified half a second later, so
        // no time reaches end_ms.
        o.created_ms = end_ms - (count - i) * 1000;
        o.modified_ms = o.created_ms + 500;
        // Of every ten: four working, two cancelled, one rejected, three
        // filled; fills alternate between opening and closing a position.
        switch (i % 10) {
            case 0: case 1: case 2: case 3: o.status = OrderStatus::Working; break;
            case 4: case 5: o.status = OrderStatus::Cancelled; break;
            case 6:
                o.status = OrderStatus::Rejected;
                o.reject_reason = "Insufficient buying power";
                break;
            default:
                o.status = OrderStatus::Filled;
                o.filled = o.quantity;
                o.average_price = instrument.start_price + double(i % 53) / 100.0;
                o.last_fill_ms = o.modified_ms;
                break;
        }
        // Alternates by blocks of ten: the fills at 7, 8 and 9 open, those at 17, 18 and 19 close.
        o.position_effect = o.status == OrderStatus::Filled && (i / 10) % 2 == 1 ? "CLOSING" : "OPENING";
        // An order that has left Working counts as changed once, hence version 2.
        o.version = o.status == OrderStatus::Working ? 1 : 2;
        orders.push_back(std::move(o));
    }
    return orders;
}

std::vector<std::string> order_day_frames(const std::vector<SimOrder>& orders, const std::string& account,
                                          int per_message) {
    std::vector<std::string> frames;
    // At least 1, or the loop below would never advance.
    const size_t step = size_t(std::max(per_message, 1));
    for (size_t from = 0; from < orders.size(); from += step) {
        wire::Json body = wire::Json::array();
        // The last message may be shorter: 250 orders at 100 each give 100, 100 and 50.
        for (size_t i = from; i < std::min(orders.size(), from + step); ++i) body.push_back(wire::order(orders[i]));
        frames.push_back(wire::frame(wire::envelope("ORDERS", account, body)));
    }
    return frames;
}

}  // namespace tavrik::sim
