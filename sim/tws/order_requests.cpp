// Orders at the gateway: placing, cancelling, listing, and reporting every
// change the book makes to them as TWS does (openOrder + orderStatus pairs,
// execDetails and commissionReport per fill, error 202 on cancellation).

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "sim/book/positions.h"
#include "sim/tws/core.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

// These words are matched as plain strings in modify_order, on_cancel_order, on_place_order and
// report_order, so a changed word has to change there too. A rejected order shows as "Inactive".
std::string status_word(OrderStatus status) {
    switch (status) {
        case OrderStatus::Working: return "Submitted";
        case OrderStatus::Filled: return "Filled";
        case OrderStatus::Cancelled: return "Cancelled";
        case OrderStatus::Rejected: return "Inactive";
    }
    return "Submitted";
}

// Gives UTC with whole seconds, the milliseconds cut by the integer division. The two spaces
// between date and time are the layout FillView::time asks for.
std::string exec_time(std::int64_t now_ms) {
    std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d  %H:%M:%S", &utc);
    return text;
}

std::string quantity_text(double quantity) { return twsgw::number_text(quantity); }

}  // namespace

// Gives null for a symbol the book does not list, which on_place_order turns into error 200. The
// const_cast lets this const method go through Market::with.
const InstrumentSpec* GatewayCore::instrument(const std::string& symbol) const {
    return const_cast<Market&>(market_).with([&](Book& book) { return book.find_instrument(symbol); });
}

// Shared by placing and changing an order: gives the error code and text to send, or nullopt when
// size and prices may stand. A quantity that does not read as a number is not judged here;
// modify_order checks for that itself.
std::optional<std::pair<int, std::string>> GatewayCore::size_and_price_refusal(const twsgw::PlacedOrder& placed,
                                                                              const InstrumentSpec& instr) const {
    auto quantity = twsgw::read_number(placed.quantity);
    if (quantity && *quantity != std::floor(*quantity)) {
        return std::pair{10243, std::string("Fractional-sized order cannot be placed via API. Please use desktop "
                                            "version of TWS to place this order.")};
    }
    // A price conforms when it is a whole number of ticks, give or take 1e-6 of a tick, since the
    // division is seldom exact in binary. With a tick of 0.01, 10.005 is 1000.5 ticks and refused,
    // while 10.01 is 1001 ticks within the tolerance and passes.
    const auto off_tick = [&](double price) {
        const double ticks = price / order_tick(instr);
        return std::fabs(ticks - std::round(ticks)) > 1e-6;
    };
    const bool limit_off = placed.order_type == "LMT" && placed.limit_price && off_tick(*placed.limit_price);
    const bool stop_off = (placed.order_type == "STP" || placed.order_type == "STP LMT") && placed.aux_price &&
                          off_tick(*placed.aux_price);
    if (limit_off || stop_off) {
        return std::pair{110, std::string("The price does not conform to the minimum price variation for this contract.")};
    }
    return std::nullopt;
}

// Checks the price fields the stop types depend on, for new orders and changes alike. LMT and MKT
// pass through untouched, and the caller puts the "Order rejected" prefix before the text.
std::optional<std::string> stop_fields_refusal(const twsgw::PlacedOrder& placed) {
    const std::string& type = placed.order_type;
    // Zero or a negative number counts the same as a field left out.
    const auto positive = [](const std::optional<double>& v) { return v && *v > 0; };
    if ((type == "STP" || type == "STP LMT") && !positive(placed.aux_price)) {
        return "A stop order needs a positive stop price (auxPrice)";
    }
    if (type == "STP LMT" && !positive(placed.limit_price)) return "A stop limit order needs a limit price";
    if (twsgw::is_trail_type(type)) {
        // Equal answers mean both were given or neither was, and each case is refused. An amount
        // of 0.5 with a percent of 2 fails, and so does 0 with 0; 0.5 with no percent passes.
        if (positive(placed.aux_price) == positive(placed.trailing_percent)) {
            return "A trailing order needs a trailing amount or a trailing percent, not both";
        }
        if (type == "TRAIL LIMIT" && placed.limit_price) {
            return "A trailing limit order takes a limit offset, not a limit price";
        }
    }
    return std::nullopt;
}

// Every check comes before the order is entered in orders_, so a refused id stays unknown and may
// be sent again as a new order. Success sends nothing from here: the client hears of the order
// through report_orders.
void GatewayCore::on_place_order(GatewayConnection& c, const Fields& f) {
    std::string why;
    auto placed = twsgw::read_place_order(f, why);
    auto reject = [&](std::int32_t id, int code, const std::string& text) {
        send(c, twsgw::error_message(id, code, text, now_ms()));
    };
    // No order id can be relied on when the message did not read, so the error goes out under -1.
    if (!placed) return reject(-1, 320, "Server error when reading an API client request: " + why);
    const std::int32_t id = placed->order_id;
    // Orders are keyed by client and order id together, so two clients may both use id 5 without
    // meeting. An id this client has already placed is a change, not a second order.
    if (auto known = orders_.find({c.client_id, id}); known != orders_.end()) {
        return modify_order(c, known->second, *placed);
    }
    if (placed->sec_type != "STK" || placed->currency != "USD") {
        return reject(id, 200, "No security definition has been found for the request");
    }
    const InstrumentSpec* instr = instrument(placed->symbol);
    if (!instr) return reject(id, 200, "No security definition has been found for the request");
    if (std::find(options_.accounts.begin(), options_.accounts.end(), placed->account) == options_.accounts.end()) {
        return reject(id, 201, "Order rejected - reason:Account '" + placed->account + "' is not managed by this login");
    }
    if (placed->action != "BUY" && placed->action != "SELL") {
        return reject(id, 201, "Order rejected - reason:Action '" + placed->action + "' is not supported");
    }
    if (placed->order_type != "LMT" && placed->order_type != "MKT" && !twsgw::is_stop_type(placed->order_type)) {
        return reject(id, 201, "Order rejected - reason:Order type '" + placed->order_type +
                                   "' is not supported by the paper gateway");
    }
    if (auto why = stop_fields_refusal(*placed)) return reject(id, 201, "Order rejected - reason:" + *why);
    TrackedOrder* parent = nullptr;
    // The parent is looked up under the same client. One still held by the gateway, staged or
    // armed, is accepted; one in the book must be working or already filled, and a cancelled one
    // is refused.
    if (placed->parent_id != 0) {
        auto found = orders_.find({c.client_id, placed->parent_id});
        if (found == orders_.end() || found->second.hold == Hold::Cancelled ||
            (found->second.book_id != 0 && current_status(found->second) != "Submitted" &&
             current_status(found->second) != "Filled")) {
            return reject(id, 201, fmt::format("Order rejected - reason:Parent order {} is not working",
                                               placed->parent_id));
        }
        parent = &found->second;
    }
    if (auto refusal = size_and_price_refusal(*placed, *instr)) return reject(id, refusal->first, refusal->second);

    const auto quantity = twsgw::read_number(placed->quantity);
    // Indexing creates the entry, and from here on the id counts as known. The parent pointer is
    // used after this insertion, so orders_ must be a container that leaves its elements in place
    // when another is added.
    TrackedOrder& order = orders_[{c.client_id, id}];
    OrderRequest& request = order.request;
    request.account = placed->account;
    request.symbol = instr->symbol;
    request.side = placed->action == "BUY" ? Side::Buy : Side::Sell;
    // A stop reaches the book as a market order once the price gets to it, a
    // stop limit as a limit order (a TRAIL LIMIT's limit is set as it fires).
    const bool limit_kind = placed->order_type == "LMT" || placed->order_type == "STP LMT";
    request.type = limit_kind || placed->order_type == "TRAIL LIMIT" ? OrderType::Limit : OrderType::Market;
    request.quantity = quantity.value_or(NAN);
    // A limit price sent with any other type is dropped here, and the view below copies this
    // value, so openOrder does not show it either.
    request.limit_price = limit_kind ? placed->limit_price : std::nullopt;
    // Any other text, the empty one included, trades as a day order, while the view keeps the
    // client's own wording.
    request.tif = placed->tif == "GTC" ? TimeInForce::Gtc : placed->tif == "IOC" ? TimeInForce::Ioc : TimeInForce::Day;
    // Client 3's order 17 becomes "tws:3:17", which keeps equal order ids of different clients
    // apart.
    request.request_id = fmt::format("tws:{}:{}", c.client_id, id);

    twsgw::OrderView& v = order.view;
    v.order_id = id;
    v.client_id = c.client_id;
    v.perm_id = next_perm_id_++;
    v.instrument = *instr;
    v.action = placed->action;
    v.order_type = placed->order_type;
    v.tif = placed->tif;
    v.account = placed->account;
    v.quantity = placed->quantity;
    v.limit_price = request.limit_price;
    v.aux_price = twsgw::is_stop_type(placed->order_type) ? placed->aux_price : std::nullopt;
    if (twsgw::is_trail_type(placed->order_type)) {
        v.trailing_percent = placed->trailing_percent;
        v.trail_stop_price = placed->trail_stop_price;
        // Without an offset the limit stands at the stop itself.
        v.lmt_price_offset = placed->lmt_price_offset.value_or(0.0);
    }
    v.parent_id = placed->parent_id;
    v.oca_group = placed->oca_group;
    v.oca_type = placed->oca_type;
    v.remaining = request.quantity;

    // The order is kept but not announced: its reported_status stays empty, which send_open_orders
    // skips, and report_order returns at once for a staged order.
    if (!placed->transmit) {
        order.hold = Hold::Staged;
        return;
    }
    // The parent is tested before the type, so a stop that is a bracket child waits for its entry
    // first instead of being armed at once.
    if (parent) {
        // The whole bracket goes out with the last child's transmit.
        if (parent->hold == Hold::Staged) transmit_group(c.client_id, placed->parent_id);
        order.hold = Hold::AwaitsParent;
    } else if (twsgw::is_stop_type(placed->order_type)) {
        // An armed stop stays out of the book, so its book_id remains 0 and its status is read
        // from the hold.
        order.hold = Hold::StopArmed;
    } else if (!place_in_book(order)) {
        // Forgetting the order frees the id for a new placement. The order, request and v
        // references are dead after this, so nothing may follow but the return.
        orders_.erase({c.client_id, id});
        return;
    }
    report_orders();
}

// Answers at once with PendingCancel, then cancels; the final Cancelled status is left to
// report_orders. An unknown id gets 10147 and an order already finished gets 10148.
void GatewayCore::on_cancel_order(GatewayConnection& c, const Fields& f) {
    auto id = f.size() >= 5 ? twsgw::read_int(f[1]) : std::nullopt;
    if (!id) return malformed(c, -1);
    std::int32_t order_id = static_cast<std::int32_t>(*id);
    auto it = orders_.find({c.client_id, order_id});
    if (it == orders_.end()) {
        send(c, twsgw::error_message(order_id, 10147,
                                     fmt::format("OrderId {} that needs to be cancelled is not found.", order_id),
                                     now_ms()));
        return;
    }
    TrackedOrder& order = it->second;
    const std::int64_t now = now_ms();
    const std::string status = current_status(order);
    if (status == "Filled" || status == "Cancelled" || status == "Inactive") {
        send(c, twsgw::error_message(order_id, 10148,
                                     fmt::format("OrderId {} that needs to be cancelled cannot be cancelled, state: {}.",
                                                 order_id, order.reported_status),
                                     now));
        return;
    }
    // Both copies are set, because report_order compares against reported_status: seeing
    // PendingCancel there, it does not announce Submitted again while the order still works.
    // modify_order also refuses changes on the strength of it.
    order.view.status = "PendingCancel";
    order.reported_status = "PendingCancel";
    send(c, twsgw::order_status(order.view));
    if (!options_.confirm_cancels) return;  // the order keeps working and may still fill
    (void)cancel_tracked(order);
    report_orders();
}

// Reads the state as it is now, which can be ahead of reported_status until report_orders has run.
// Once an order has a book_id the book alone decides; before that the hold does. The book must
// still know the id, as the result of find_order is used without a test.
std::string GatewayCore::current_status(const TrackedOrder& order) const {
    if (order.book_id != 0) {
        return status_word(const_cast<Market&>(market_).with([&](Book& book) { return book.find_order(order.book_id)->status; }));
    }
    switch (order.hold) {
        case Hold::AwaitsParent: return "PreSubmitted";
        // An armed stop carries the same word as an order working in the book, so cancelling and
        // changing treat it as live.
        case Hold::StopArmed: return "Submitted";
        case Hold::Cancelled: return "Cancelled";
        // A staged order has no status yet and yields the empty string, which is none of the
        // finished states, so it can still be changed or cancelled.
        case Hold::Staged:
        case Hold::None: break;
    }
    return {};
}

// True when this call did the cancelling, false when the book refused or the held order was
// cancelled already. A held order has no record in the book, so the hold itself keeps its final
// state. Nothing is sent from here.
bool GatewayCore::cancel_tracked(TrackedOrder& order) {
    if (order.book_id != 0) {
        const std::int64_t now = now_ms();
        return market_.with([&](Book& book) { return book.cancel(order.view.account, order.book_id, now).ok(); });
    }
    if (order.hold == Hold::Cancelled) return false;
    order.hold = Hold::Cancelled;
    return true;
}

void GatewayCore::on_req_open_orders(GatewayConnection& c, const Fields&) { send_open_orders(c, false); }
void GatewayCore::on_req_all_open_orders(GatewayConnection& c, const Fields&) { send_open_orders(c, true); }

// Sends the views as last reported, without asking the book again. The order seeded under client 0
// reaches client 5 through the request for all orders but not through the one for its own. The end
// marker follows even when nothing was listed.
void GatewayCore::send_open_orders(GatewayConnection& c, bool all_clients) {
    for (const auto& [key, order] : orders_) {
        if (!all_clients && key.first != c.client_id) continue;
        // Staged orders are not announced until transmitted.
        if (order.reported_status.empty() || order.reported_status == "Filled" ||
            order.reported_status == "Cancelled" || order.reported_status == "Inactive") {
            continue;
        }
        send(c, twsgw::open_order(order.view));
        send(c, twsgw::order_status(order.view));
    }
    send(c, twsgw::open_order_end());
}

void GatewayCore::report_orders() {
    // What the book did is told first; then what it sets off in the held
    // orders (a filled entry releases its children, a fired stop fills, a
    // fill cancels its OCA siblings), each step told before the next, as TWS
    // reports them. A handful of rounds settles any bracket.
    for (int round = 0; round < 8; ++round) {
        // Taking the changes empties the book's list, so the trades are moved to pending_prints_
        // here or they would be lost.
        BookChanges changes = market_.with([](Book& book) { return book.take_changes(); });
        for (TradePrint& trade : changes.trades) pending_prints_.push_back(std::move(trade));
        // Each order is visited every round, which is cheap in messages because report_order sends
        // only what differs from the last report.
        for (auto& [key, order] : orders_) report_order(order);
        // False means no held order was set off and the picture is complete. After eight rounds
        // the loop stops regardless, and what is left waits for the next call.
        if (!settle_links()) return;
    }
}

// Compares the order with what its client was last told, sends the difference and records it, so a
// second call with nothing new sends nothing. The sequence is first announcement, change, fill,
// then any other change of status. Messages go to the client that owns the order, whoever caused
// the change.
void GatewayCore::report_order(TrackedOrder& order) {
    if (order.hold == Hold::Staged) return;
    twsgw::OrderView& v = order.view;
    const std::int32_t client = v.client_id;
    auto announce = [&] {
        send_to_client(client, twsgw::open_order(v));
        send_to_client(client, twsgw::order_status(v));
    };
    if (order.book_id == 0) {
        // Held by the gateway: a waiting child, an armed stop, or cancelled before it reached the book.
        const std::string status = current_status(order);
        // An armed stop whose cancel was not confirmed still reads Submitted; announcing that
        // would take back the PendingCancel the client was shown.
        if (status == "Submitted" && order.reported_status == "PendingCancel") return;
        if (status != order.reported_status || order.changed) {
            v.status = status;
            order.reported_status = status;
            order.changed = false;
            announce();
            if (status == "Cancelled") {
                send_to_client(client, twsgw::error_message(v.order_id, 202, "Order Canceled - reason:", now_ms()));
            }
        }
        return;
    }
    // Copied out by value, so all that follows works on one snapshot after the call into the book
    // has ended.
    const SimOrder book_order = market_.with([&](Book& book) { return *book.find_order(order.book_id); });
    // The first report says Submitted even if the book has already filled the order, so a market
    // order filled at once still shows Submitted, then its execution, then Filled. A rejected one
    // gets error 201 ahead of its Inactive status.
    if (order.reported_status.empty()) {
        if (book_order.status == OrderStatus::Rejected) {
            send_to_client(client, twsgw::error_message(v.order_id, 201,
                                                        "Order rejected - reason:" + book_order.reject_reason, now_ms()));
        }
        v.status = book_order.status == OrderStatus::Rejected ? "Inactive" : "Submitted";
        order.reported_status = v.status;
        order.changed = false;
        announce();
    }
    if (order.changed) {
        // A change is shown with the status the order had before anything it caused.
        order.changed = false;
        announce();
    }
    if (book_order.filled > order.reported_filled) {
        // Whatever filled since the last report goes out as one execution, even if the book filled
        // it in several pieces.
        const double shares = book_order.filled - order.reported_filled;
        const double avg = book_order.average_price.value_or(0);
        // Recovers the price of the new shares from the two averages. With 100 reported at 10.00
        // and now 300 at an average of 10.20, it is (3060 - 1000) / 200 = 10.30. The view must
        // still hold the old average and reported_filled the old count, so both are updated only
        // further down.
        const double price = (avg * book_order.filled - v.avg_fill_price * order.reported_filled) / shares;
        // Half a cent a share, at least 1.00 for each reported fill: 100 shares cost 1.00 and 1000
        // cost 5.00.
        const double commission = std::max(1.0, 0.005 * shares);
        twsgw::FillView fill;
        // The counter makes the id unique within the order. Client 1, permanent id 255, first fill
        // gives "00000001.000000ff.01.01". The commission report below repeats the id, which is
        // how a client pairs the two.
        fill.exec_id = fmt::format("0000{:04x}.{:08x}.{:02}.01", client & 0xffff, v.perm_id & 0xffffffff, ++order.fills);
        fill.time = exec_time(now_ms());
        fill.shares = shares;
        // Rounding to six decimals removes the noise left by subtracting the two totals.
        fill.price = std::round(price * 1e6) / 1e6;
        fill.cum_qty = book_order.filled;
        fill.avg_price = avg;
        send_to_client(client, twsgw::exec_details(-1, v, fill));
        pending_prints_.push_back(TradePrint{v.instrument.symbol, fill.price, static_cast<std::int64_t>(shares), 0,
                                             now_ms()});
        order.reported_filled = book_order.filled;
        v.filled = book_order.filled;
        v.remaining = book_order.remaining();
        v.avg_fill_price = avg;
        v.last_fill_price = fill.price;
        // The view adds up the commission over all fills, while the commission report carries this
        // fill's share alone.
        v.commission = v.commission.value_or(0) + commission;
        v.status = status_word(book_order.status);
        order.reported_status = v.status;
        announce();
        // As TWS does, the report carries the profit the fill realised, and
        // "not applicable" for a fill that only opened or added.
        std::optional<double> realised;
        // The closed quantity grows only when a fill reduces a position; kFlat absorbs rounding.
        // The profit is the growth since the last report, so 120.00 reported and 175.50 in the
        // book gives 55.50.
        if (book_order.closed > order.reported_closed + kFlat) {
            realised = round_money(book_order.realised - order.reported_realised);
            order.reported_closed = book_order.closed;
            order.reported_realised = book_order.realised;
        }
        send_to_client(client, twsgw::commission_report(fill.exec_id, commission, realised));
        position_changed(v.account, v.instrument.symbol);
    }
    std::string status = status_word(book_order.status);
    // A cancel that was never confirmed keeps showing PendingCancel while working.
    if (status == "Submitted" && order.reported_status == "PendingCancel") return;
    // Catches a status that moved without a new fill, such as a cancellation. After a fill both
    // sides already agree, so the status is not announced twice.
    if (status != order.reported_status) {
        v.status = status;
        order.reported_status = status;
        announce();
        if (status == "Cancelled") {
            send_to_client(client, twsgw::error_message(v.order_id, 202, "Order Canceled - reason:", now_ms()));
        }
    }
}

void GatewayCore::seed_activity() {
    // The day so far: fills in both accounts and one working order entered
    // by hand in TWS (client 0, negative order id).
    struct Seed {
        // Points into the paper and live strings below, which must outlive the array.
        const char* account;
        const char* symbol;
        Side side;
        OrderType type;
        double quantity;
        std::optional<double> limit;
    };
    const std::string paper = options_.accounts.empty() ? "DU111" : options_.accounts.front();
    // With a single managed account, its fills and the TSLA one land together.
    const std::string live = options_.accounts.size() > 1 ? options_.accounts[1] : paper;
    const Seed seeds[] = {
        {paper.c_str(), "AAPL", Side::Buy, OrderType::Market, 100, std::nullopt},
        {paper.c_str(), "MSFT", Side::Sell, OrderType::Market, 20, std::nullopt},
        {live.c_str(), "TSLA", Side::Buy, OrderType::Market, 5, std::nullopt},
        {paper.c_str(), "NVDA", Side::Buy, OrderType::Limit, 10, 800.00},
    };
    const std::int64_t now = now_ms();
    for (const Seed& s : seeds) {
        OrderRequest r;
        r.account = s.account;
        r.symbol = s.symbol;
        r.side = s.side;
        r.type = s.type;
        r.quantity = s.quantity;
        r.limit_price = s.limit;
        r.tif = s.type == OrderType::Limit ? TimeInForce::Gtc : TimeInForce::Day;
        r.request_id = "seed";
        auto placed = market_.with([&](Book& book) { return book.place(r, now); });
        // Market seeds leave only their effect in the book, and a refused seed is passed over;
        // just the resting limit order becomes a tracked one.
        if (!placed.ok() || s.type != OrderType::Limit) continue;
        std::int32_t id = next_manual_order_id_--;
        // The key uses client 0, which matches the view's client_id left at its default. Manual
        // ids count downwards, away from the ids clients choose.
        TrackedOrder& order = orders_[{0, id}];
        order.book_id = placed.value();
        twsgw::OrderView& v = order.view;
        v.order_id = id;
        v.perm_id = next_perm_id_++;
        v.instrument = *instrument(s.symbol);
        v.action = s.side == Side::Buy ? "BUY" : "SELL";
        v.order_type = "LMT";
        v.tif = "GTC";
        v.account = s.account;
        v.quantity = quantity_text(s.quantity);
        v.limit_price = s.limit;
        v.remaining = s.quantity;
        v.status = "Submitted";
        // Marked as already reported, so report_order does not announce it as new, while
        // send_open_orders lists it.
        order.reported_status = "Submitted";
    }
    (void)market_.with([](Book& book) { return book.take_changes(); });
}

}  // namespace tavrik::sim
