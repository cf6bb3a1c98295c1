// The gateway's answers to session, account, position and lookup requests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>

#include <sys/socket.h>

#include <fmt/format.h>

#include "sim/tws/core.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

using twsgw::read_int;

// A missing field, text that is not a number and a value outside 32 bits all come back as nullopt,
// so a handler has one case to check. The range test runs before the cast: "2147483648" is refused
// here rather than wrapped to a negative id.
std::optional<std::int32_t> int_field(const std::vector<std::string>& f, std::size_t index) {
    if (index >= f.size()) return std::nullopt;
    auto v = read_int(f[index]);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// Empty pieces are dropped but blanks are kept: "A,,B," gives "A" and "B", while "A, B" gives "A"
// and " B", which matches no tag.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        if (comma != 0) out.emplace_back(text.substr(0, comma));
        // This must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would not end.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::string money(double value) { return fmt::format("{:.2f}", value); }

// Rows (tag, value, currency) for one requested tag of one account.
std::vector<std::array<std::string, 3>> summary_rows(const std::string& tag, const Figures& x) {
    // Shared by Cushion and the ExcessLiquidity tags. Equity 10000 with maintenance margin 2500
    // leaves 7500, a cushion of 0.7500.
    const double excess = x.equity - x.maintenance_margin;
    if (tag == "AccountType") return {{"AccountType", "INDIVIDUAL", ""}};
    // Zero or negative equity reports 0.0000 instead of dividing by it.
    if (tag == "Cushion") return {{tag, fmt::format("{:.4f}", x.equity > 0 ? excess / x.equity : 0.0), ""}};
    if (tag == "DayTradesRemaining") return {{tag, "-1", ""}};
    // A prefix test, so "$LEDGER" with any suffix lands here. The rows carry their own names
    // instead of the requested tag, and one tag yields several of them.
    if (tag.rfind("$LEDGER", 0) == 0) {
        std::vector<std::array<std::string, 3>> rows;
        for (const char* currency : {"BASE", "USD"}) {
            // Just the exact "$LEDGER:USD" drops the BASE rows, giving 5 rows; other forms give
            // 10, with the same amounts under both currencies.
            if (tag == "$LEDGER:USD" && std::string_view(currency) == "BASE") continue;
            rows.push_back({"CashBalance", money(x.balance), currency});
            rows.push_back({"TotalCashBalance", money(x.balance), currency});
            rows.push_back({"NetLiquidationByCurrency", money(x.equity), currency});
            rows.push_back({"UnrealizedPnL", money(x.open_pl), currency});
            rows.push_back({"RealizedPnL", money(x.day_closed_pl), currency});
        }
        return rows;
    }
    // Maps a tag to the member of Figures that holds its amount, so a plain money tag needs one
    // more entry and no new branch. Several tags share a member: the LookAhead and Full variants
    // report the current figures.
    static const std::map<std::string, double Figures::*, std::less<>> money_tags{
        {"NetLiquidation", &Figures::equity},          {"TotalCashValue", &Figures::balance},
        {"SettledCash", &Figures::balance},            {"BuyingPower", &Figures::buying_power},
        {"EquityWithLoanValue", &Figures::equity},     {"PreviousEquityWithLoanValue", &Figures::equity},
        {"RegTEquity", &Figures::equity},              {"InitMarginReq", &Figures::initial_margin},
        {"MaintMarginReq", &Figures::maintenance_margin}, {"AvailableFunds", &Figures::available_funds},
        {"FullInitMarginReq", &Figures::initial_margin}, {"FullMaintMarginReq", &Figures::maintenance_margin},
        {"FullAvailableFunds", &Figures::available_funds}, {"LookAheadInitMarginReq", &Figures::initial_margin},
        {"LookAheadMaintMarginReq", &Figures::maintenance_margin},
        {"LookAheadAvailableFunds", &Figures::available_funds},
    };
    if (auto it = money_tags.find(tag); it != money_tags.end()) return {{tag, money(x.*(it->second)), "USD"}};
    if (tag == "ExcessLiquidity" || tag == "FullExcessLiquidity" || tag == "LookAheadExcessLiquidity") {
        return {{tag, money(excess), "USD"}};
    }
    return {};  // tags the paper book has no figure for are not reported
}

}  // namespace

// Keyed by the TWS message number. A new request needs its entry here as well as its method.
// Handlers differ in where they find the request id: field 2 where the message carries a version
// in field 1, otherwise field 1.
const std::map<int, GatewayCore::Handler>& GatewayCore::handlers() {
    static const std::map<int, Handler> table{
        {1, &GatewayCore::on_req_mkt_data},
        {2, &GatewayCore::on_cancel_mkt_data},
        {3, &GatewayCore::on_place_order},
        {4, &GatewayCore::on_cancel_order},
        {5, &GatewayCore::on_req_open_orders},
        {7, &GatewayCore::on_req_executions},
        {8, &GatewayCore::on_req_ids},
        {9, &GatewayCore::on_req_contract_details},
        {10, &GatewayCore::on_req_mkt_depth},
        {11, &GatewayCore::on_cancel_mkt_depth},
        {16, &GatewayCore::on_req_all_open_orders},
        {17, &GatewayCore::on_req_managed_accounts},
        {20, &GatewayCore::on_req_historical_data},
        {25, &GatewayCore::on_cancel_historical_data},
        {49, &GatewayCore::on_req_current_time},
        {59, &GatewayCore::on_req_market_data_type},
        {61, &GatewayCore::on_req_positions},
        {62, &GatewayCore::on_req_account_summary},
        {63, &GatewayCore::on_cancel_account_summary},
        {64, &GatewayCore::on_cancel_positions},
        {71, &GatewayCore::on_start_api},
        {81, &GatewayCore::on_req_matching_symbols},
        {92, &GatewayCore::on_req_pnl},
        {93, &GatewayCore::on_cancel_pnl},
        {97, &GatewayCore::on_req_tick_by_tick},
        {98, &GatewayCore::on_cancel_tick_by_tick},
    };
    return table;
}

void GatewayCore::on_start_api(GatewayConnection& c, const Fields& f) {
    // A repeated startApi is ignored, so the client id cannot change once orders are stored under
    // it.
    if (c.started) return;
    auto client_id = int_field(f, 2);
    if (!client_id || f.size() < 4) return malformed(c, -1);
    for (const auto& other : connections_) {
        // Connections that have not started are passed over, since their client_id has not been
        // claimed yet.
        if (other.get() != &c && other->started && other->client_id == *client_id) {
            send(c, twsgw::error_message(
                        -1, 326, "Unable to connect as the client id is already in use. Retry with a unique client id.",
                        now_ms()));
            ::shutdown(c.fd, SHUT_RDWR);
            // The connection stays unstarted. shutdown() ends traffic both ways without closing
            // the descriptor, so c.fd is not released here.
            return;
        }
    }
    c.started = true;
    // Stored before the answers go out, because next_valid_id below looks up orders by this id.
    c.client_id = *client_id;
    send(c, twsgw::managed_accounts(options_.accounts));
    send(c, twsgw::next_valid_id(next_valid_id(c.client_id)));
    std::int64_t now = now_ms();
    // Sent as error messages with id -1, which is how TWS delivers notices that belong to no
    // request.
    send(c, twsgw::error_message(-1, 2104, "Market data farm connection is OK:usfarm", now));
    send(c, twsgw::error_message(-1, 2106, "HMDS data farm connection is OK:ushmds", now));
    send(c, twsgw::error_message(-1, 2158, "Sec-def data farm connection is OK:secdefnj", now));
}

// One above the client's highest order id in orders_, but not below first_order_id. With
// first_order_id 1 and own orders 4 and 9 the answer is 10; another client's order 50 does not
// count, as keys pair client id with order id.
std::int32_t GatewayCore::next_valid_id(std::int32_t client_id) const {
    std::int32_t next = options_.first_order_id;
    for (const auto& [key, order] : orders_) {
        if (key.first == client_id) next = std::max(next, key.second + 1);
    }
    return next;
}

// Nothing is reserved: two calls with no order placed between them give the same number.
void GatewayCore::on_req_ids(GatewayConnection& c, const Fields&) {
    send(c, twsgw::next_valid_id(next_valid_id(c.client_id)));
}

void GatewayCore::on_req_managed_accounts(GatewayConnection& c, const Fields&) {
    send(c, twsgw::managed_accounts(options_.accounts));
}

void GatewayCore::on_req_current_time(GatewayConnection& c, const Fields&) {
    // The wire wants whole seconds, so the milliseconds are cut off.
    send(c, twsgw::current_time(now_ms() / 1000));
}

void GatewayCore::on_req_executions(GatewayConnection& c, const Fields& f) {
    auto req_id = int_field(f, 2);
    if (!req_id) return malformed(c, -1);
    // No execution rows are sent and the filter is not read; the end marker alone completes the
    // request for the client.
    send(c, twsgw::exec_details_end(*req_id));
}

void GatewayCore::on_req_positions(GatewayConnection& c, const Fields&) {
    // The changes follow until cancelPositions, as with TWS.
    c.positions_followed = true;
    market_.with([&](Book& book) {
        for (const auto& account : options_.accounts) {
            for (const auto& p : book.positions(account)) {
                // A position whose symbol has no instrument is left out, because the row needs the
                // instrument's contract data.
                if (const auto* instr = book.find_instrument(p.symbol)) {
                    send(c, twsgw::position(account, *instr, p.quantity, p.average_price));
                }
            }
        }
    });
    // Sent even when there are no positions, so the client knows the list is complete.
    send(c, twsgw::position_end());
}

void GatewayCore::position_changed(const std::string& account, const std::string& symbol) {
    // Records which position changed but not its quantity; send_position reads that from the book
    // later. With a lag of 200 ms, a change at 1000 is due at 1200.
    PositionChange change{now_ms() + options_.position_lag.count(), account, symbol};
    if (options_.position_lag.count() > 0) {
        // The lag is the same for all entries, so appending keeps the queue in due order while the
        // clock does not step back. send_due_positions relies on that order.
        lagged_positions_.push_back(std::move(change));
    } else {
        send_position(change);
    }
}

void GatewayCore::send_due_positions() {
    // Read once, so the whole pass uses one cutoff. The loop stops at the first entry that is not
    // due.
    const std::int64_t now = now_ms();
    std::size_t due = 0;
    while (due < lagged_positions_.size() && lagged_positions_[due].due_ms <= now) send_position(lagged_positions_[due++]);
    // Erased in one go after sending, as send_position is handed references into this container.
    lagged_positions_.erase(lagged_positions_.begin(), lagged_positions_.begin() + static_cast<std::ptrdiff_t>(due));
}

void GatewayCore::send_position(const PositionChange& change) {
    // TWS tells its position as it is when it sends, a closed one with 0.
    const auto row = market_.with([&](Book& book) -> std::optional<std::string> {
        const InstrumentSpec* instr = book.find_instrument(change.symbol);
        if (!instr) return std::nullopt;
        // Changes to one symbol within the lag all report the latest state: after buying 100 and
        // selling 100 before either is due, both messages say 0.
        for (const auto& p : book.positions(change.account)) {
            if (p.symbol == change.symbol) return twsgw::position(change.account, *instr, p.quantity, p.average_price);
        }
        return twsgw::position(change.account, *instr, 0, 0);
    });
    if (!row) return;
    // The row is built once, and the sends happen after market_.with() has returned.
    for (auto& c : connections_) {
        if (c->started && c->positions_followed) send(*c, *row);
    }
}

void GatewayCore::on_req_account_summary(GatewayConnection& c, const Fields& f) {
    auto req_id = int_field(f, 2);
    if (!req_id || f.size() < 5) return malformed(c, -1);
    // Tested before the insert, so with two summaries open even a repeat of one of their ids is
    // refused.
    if (c.summaries.size() >= 2) {
        send(c, twsgw::error_message(*req_id, 322,
                                     "Error processing request.-'bd' : cause - Maximum number of account summary "
                                     "requests exceeded",
                                     now_ms()));
        return;
    }
    // The id stays after the end marker and keeps counting towards the limit until
    // on_cancel_account_summary erases it.
    c.summaries.insert(*req_id);
    auto tags = split_list(f[4]);
    for (const auto& account : options_.accounts) {
        // Read once per account, so the rows of one account agree with each other; the next
        // account may be read a moment later.
        Figures figures = market_.with([&](Book& book) { return book.figures(account); });
        for (const auto& tag : tags) {
            // A tag without rows is skipped silently, and the end marker still follows.
            for (const auto& [name, value, currency] : summary_rows(tag, figures)) {
                send(c, twsgw::account_summary(*req_id, account, name, value, currency));
            }
        }
    }
    send(c, twsgw::account_summary_end(*req_id));
}

void GatewayCore::on_cancel_account_summary(GatewayConnection& c, const Fields& f) {
    // An unreadable or unknown id is ignored without an answer.
    if (auto req_id = int_field(f, 2)) c.summaries.erase(*req_id);
}

void GatewayCore::on_req_matching_symbols(GatewayConnection& c, const Fields& f) {
    auto req_id = int_field(f, 1);
    if (!req_id || f.size() < 3) return malformed(c, -1);
    auto found = market_.with([&](Book& book) { return book.search(f[2]); });
    // At most 16 matches are sent, the first ones in the order the book returned them.
    if (found.size() > 16) found.resize(16);
    if (options_.symbol_search_delay.count() > 0) {
        // The message is built now and sent later, so it shows the book as it was at the time of
        // the request. An empty result is answered too.
        send_late(c, twsgw::symbol_samples(*req_id, found), options_.symbol_search_delay);
        return;
    }
    send(c, twsgw::symbol_samples(*req_id, found));
}

void GatewayCore::on_req_contract_details(GatewayConnection& c, const Fields& f) {
    auto req_id = int_field(f, 2);
    auto con_id = int_field(f, 3);
    // The length test also covers the reads of f[4] and f[5] below.
    if (!req_id || !con_id || f.size() < 19) return malformed(c, -1);
    const std::string& symbol = f[4];
    const std::string& sec_type = f[5];
    // Returns a copy, so the match remains usable after with() has ended.
    std::optional<InstrumentSpec> match = market_.with([&](Book& book) -> std::optional<InstrumentSpec> {
        for (const auto& instr : book.instruments()) {
            // A non-zero contract id decides alone and the symbol is ignored; with id 0 the symbol
            // must match exactly.
            bool same = *con_id != 0 ? instr.id == *con_id : instr.symbol == symbol;
            // An empty security type counts as a stock; another type such as "OPT" matches nothing
            // and ends in error 200.
            if (same && (sec_type.empty() || sec_type == "STK")) return instr;
        }
        return std::nullopt;
    });
    if (!match) {
        send(c, twsgw::error_message(*req_id, 200, "No security definition has been found for the request", now_ms()));
        return;
    }
    send(c, twsgw::contract_data(*req_id, *match));
    // The first match wins, so one row precedes the end marker. The error path above sends no end
    // marker.
    send(c, twsgw::contract_data_end(*req_id));
}

void GatewayCore::on_req_pnl(GatewayConnection& c, const Fields& f) {
    auto req_id = int_field(f, 1);
    if (!req_id || f.size() < 4) return malformed(c, -1);
    // An account this login does not manage gets no answer at all, as with TWS.
    if (std::find(options_.accounts.begin(), options_.accounts.end(), f[2]) == options_.accounts.end()) return;
    // Reusing a request id switches it to the new account.
    c.pnl[*req_id] = f[2];
    send_pnl(c, *req_id, f[2]);
}

void GatewayCore::on_cancel_pnl(GatewayConnection& c, const Fields& f) {
    if (auto req_id = int_field(f, 1)) c.pnl.erase(*req_id);
}

void GatewayCore::send_pnl(GatewayConnection& c, std::int32_t req_id, const std::string& account) {
    Figures x = market_.with([&](Book& book) { return book.figures(account); });
    // The daily figure is the sum of the other two: 120 open and -20 closed today go out as 100,
    // 120, -20.
    send(c, twsgw::pnl(req_id, x.open_pl + x.day_closed_pl, x.open_pl, x.day_closed_pl));
}

}  // namespace tavrik::sim
