// The gateway's time & sales and level 2: reqTickByTickData (AllLast) and
// reqMktDepth with their cancels. Each step of the price walk prints the
// walk's trades and the gateway's fills since the last step to every tape of the symbol,
// and moves every book of it: its rows stand a tick apart from the quote
// outwards, their sizes change with the walk, and now and then the deepest
// row goes and comes back, so a client sees inserts, updates and deletes.

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "sim/tws/core.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

using twsgw::int_at;

// TWS's limits on one login; the paper gateway counts per connection.
constexpr std::size_t kMaxTapes = 5;
// Also formatted into the refusal text, so limit and message stay in step.
constexpr std::size_t kMaxBooks = 3;
// Indexed modulo its size by walk_side and send_prints, so its length may change but it must not
// be empty.
constexpr const char* kVenues[] = {"ISLAND", "ARCA", "BATS", "IEX", "EDGX"};

// The order of the calls is the order on the wire. The closing empty() still writes a terminator,
// so the client counts that field.
std::string tick_by_tick_last(std::int32_t req_id, std::int64_t seconds, double price, std::int64_t size,
                              std::string_view exchange) {
    twsgw::Fields f;
    f.num(99).num(req_id).num(2).num(seconds).dbl(price).num(size).num(0).text(exchange).empty();
    return f.payload();
}

// Operation 0 inserts, 1 updates and 2 deletes; side 1 is the bid and 0 the ask. A smart row is
// message 13 and names its venue; a plain one is message 12 without it.
std::string depth_row(std::int32_t req_id, bool smart, int position, int operation, int side, const DepthLevel& level) {
    twsgw::Fields f;
    if (smart) {
        f.num(13).num(1).num(req_id).num(position).text(level.venue).num(operation).num(side).dbl(level.price)
            .num(level.size).num(1);
    } else {
        f.num(12).num(1).num(req_id).num(position).num(operation).num(side).dbl(level.price).num(level.size);
    }
    return f.payload();
}

// The book the walk shows now: `rows` a side from the quote outwards.
std::vector<DepthLevel> walk_side(double best, double tick, int rows, bool bid, std::int64_t step_seed) {
    std::vector<DepthLevel> side;
    for (int i = 0; i < rows; ++i) {
        DepthLevel level;
        // Snapped to whole ticks, so the same level yields the identical double on each step and
        // send_depth can compare rows with ==. With best bid 150.00 and tick 0.01, row 3 is
        // 149.97.
        level.price = std::round((bid ? best - i * tick : best + i * tick) / tick) * tick;
        // The remainder is 0 to 8, giving sizes from 100 to 900. The same step, row and side
        // repeat the same size.
        level.size = 100 * (1 + static_cast<std::int64_t>(std::hash<std::int64_t>{}(step_seed * 31 + i * 7 + bid) % 9));
        // Asks start two venues further on: row 0 is ISLAND for the bid and BATS for the ask.
        level.venue = kVenues[static_cast<std::size_t>(i + (bid ? 0 : 2)) % std::size(kVenues)];
        side.push_back(level);
    }
    return side;
}

}  // namespace

void GatewayCore::on_req_tick_by_tick(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 1);
    // Guards the reads of f[3] and f[14] below.
    if (!req_id || f.size() < 17) return malformed(c, -1);
    const std::int64_t now = now_ms();
    const std::string& symbol = f[3];
    if (f[14] != "AllLast" && f[14] != "Last") {
        send(c, twsgw::error_message(*req_id, 321, "Error validating request:-'cd' : cause - only Last and AllLast "
                                                   "tick-by-tick data are served by the paper gateway", now));
        return;
    }
    if (!instrument(symbol)) {
        send(c, twsgw::error_message(*req_id, 200, "No security definition has been found for the request", now));
        return;
    }
    // Counted before storing, so at the limit a repeated id is refused too.
    if (c.tapes.size() >= kMaxTapes) {
        send(c, twsgw::error_message(*req_id, 10190, "Max number of tick-by-tick requests has been reached.", now));
        return;
    }
    // Nothing is sent yet; the first prints come with the next send_tape_and_depth.
    c.tapes[*req_id] = TapeRequest{symbol};
}

void GatewayCore::on_cancel_tick_by_tick(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 1);
    if (!req_id) return malformed(c, -1);
    // An unknown id passes silently, unlike in on_cancel_mkt_depth.
    c.tapes.erase(*req_id);
}

void GatewayCore::on_req_mkt_depth(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 2);
    auto rows = int_at(f, 15);
    if (!req_id || !rows || f.size() < 18) return malformed(c, -1);
    const std::int64_t now = now_ms();
    const std::string& symbol = f[4];
    if (!instrument(symbol)) {
        send(c, twsgw::error_message(*req_id, 200, "No security definition has been found for the request", now));
        return;
    }
    if (c.depths.size() >= kMaxBooks) {
        send(c, twsgw::error_message(*req_id, 309,
                                     fmt::format("Max number ({}) of market depth requests has been reached", kMaxBooks),
                                     now));
        return;
    }
    // The row count is held to 1 to 20, so 0 becomes 1 and 50 becomes 20. The sides start empty,
    // which makes send_depth below send the whole book as inserts. Reusing an id replaces the
    // earlier request, including its halt.
    DepthRequest& request = c.depths[*req_id] = DepthRequest{symbol, std::clamp(*rows, 1, 20), f[16] == "1", false, 0, {}, {}};
    send_depth(c, *req_id, request);
}

void GatewayCore::on_cancel_mkt_depth(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 2);
    if (!req_id) return malformed(c, -1);
    if (c.depths.erase(*req_id) == 0) {
        send(c, twsgw::error_message(*req_id, 310,
                                     fmt::format("Can't find the subscribed market depth with tickerId:{}", *req_id),
                                     now_ms()));
    }
}

void GatewayCore::reset_depth() {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        for (auto& [req_id, request] : c->depths) {
            send(*c, twsgw::error_message(req_id, 317,
                                          "Market depth data has been RESET. Please empty deep book contents before "
                                          "applying any new entries.",
                                          now_ms()));
            // The held rows must be forgotten along with the client's; otherwise send_depth would
            // send updates for rows the client has just dropped.
            request.bids.clear();
            request.asks.clear();
            send_depth(*c, req_id, request);
        }
    }
}

void GatewayCore::halt_depth() {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
        for (auto& [req_id, request] : c->depths) {
            // A book already halted gets no second notice.
            if (request.halted) continue;
            // The request stays in depths and still counts towards kMaxBooks until it is
            // cancelled.
            request.halted = true;
            send(*c, twsgw::error_message(req_id, 316, "Market depth data has been HALTED. Please re-subscribe.",
                                          now_ms()));
        }
    }
}

void GatewayCore::send_tape_and_depth() {
    for (auto& c : connections_) {
        for (const auto& [req_id, request] : c->tapes) send_prints(*c, req_id, request);
        for (auto& [req_id, request] : c->depths) {
            if (!request.halted) send_depth(*c, req_id, request);
        }
    }
    // Cleared after all connections have been served, since several tapes may want the same print.
    // Prints nobody subscribed to are dropped here as well.
    pending_prints_.clear();
}

void GatewayCore::send_prints(GatewayConnection& c, std::int32_t req_id, const TapeRequest& request) {
    for (const TradePrint& trade : pending_prints_) {
        if (trade.symbol != request.symbol || trade.size <= 0) continue;
        const std::int64_t seconds = trade.time_ms / 1000;
        // The venue changes with each quarter second of trade time and depends on nothing else, so
        // all tapes show the same one: 1000 ms gives index 4, EDGX, and 1250 ms wraps to ISLAND.
        const char* venue = kVenues[static_cast<std::size_t>(trade.time_ms / 250) % std::size(kVenues)];
        send(c, tick_by_tick_last(req_id, seconds, trade.price, trade.size, venue));
    }
}

void GatewayCore::send_depth(GatewayConnection& c, std::int32_t req_id, DepthRequest& request) {
    auto quote = market_.with([&](Book& book) { return book.quote(request.symbol); });
    const InstrumentSpec* listed = instrument(request.symbol);
    // Leaves before the move is counted, so the held rows and the three-step cycle stay as they
    // were.
    if (!quote || !listed) return;
    const double tick = order_tick(*listed);
    const std::int64_t step = ++request.moves;
    // Every third move the deepest row is gone; the next brings it back.
    const int rows = request.rows - (step % 3 == 0 && request.rows > 1 ? 1 : 0);
    // Sends the difference between what the client holds and what it should hold, then remembers
    // the new state.
    const auto move = [&](std::vector<DepthLevel>& held, const std::vector<DepthLevel>& wanted, int side) {
        const std::size_t common = std::min(held.size(), wanted.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (held[i] == wanted[i]) continue;
            send(c, depth_row(req_id, request.smart, static_cast<int>(i), 1, side, wanted[i]));
        }
        // Deletes run from the deepest row up, so the positions still to be deleted do not shift.
        // Going from 5 rows to 4 sends one delete, at position 4.
        for (std::size_t i = held.size(); i-- > wanted.size();) {
            send(c, depth_row(req_id, request.smart, static_cast<int>(i), 2, side, held[i]));
        }
        // Inserts run downwards, so each new row lands directly behind the last one the client
        // has.
        for (std::size_t i = common; i < wanted.size(); ++i) {
            send(c, depth_row(req_id, request.smart, static_cast<int>(i), 0, side, wanted[i]));
        }
        // Must come last, as the loops above compare against the old rows.
        held = wanted;
    };
    move(request.bids, walk_side(quote->bid, tick, rows, true, step), 1);
    move(request.asks, walk_side(quote->ask, tick, rows, false, step), 0);
}

}  // namespace tavrik::sim
