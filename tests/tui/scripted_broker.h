#pragma once
// A broker back-end of the tests' own: a BrokerHandle that records every
// call as one line of text and answers with scripted results, a streamer
// whose events the test sends, and a connector that hands out scripted
// connect results in order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/broker.h"
#include "core/channel.h"
#include "tests/tui/tui_fixtures.h"
#include "tui/app.h"

namespace tavrik::test {

class ScriptedHandle : public BrokerHandle {
public:
    // Scripted answers; change them before the call under test.
    Result<std::string> place_result = std::string("ORD-1");
    Result<std::string> cancel_result = std::string("cancelled");
    Result<std::string> close_result = std::string("closed");
    // A change answers with the id the order goes on under: "" keeps the
    // changed order's own (IBKR), another id names its replacement (DXtrade).
    Result<std::string> modify_result = std::string();
    Result<BracketIds> bracket_result = BracketIds{"P-1", "S-1", std::string("T-1")};
    Result<std::string> stop_result = std::string("STP-1");
    Status switch_result;
    Status subscribe_result;
    Status history_result;
    Status locate_result;
    Result<std::vector<Position>> positions_result = std::vector<Position>{};
    Result<std::vector<Order>> orders_result = std::vector<Order>{};
    Result<std::vector<SymbolSuggest>> search_result = std::vector<SymbolSuggest>{};
    bool reads_positions_value = true;
    bool reads_orders_value = true;
    bool cancel_reports_outcome_value = false;
    bool change_replaces_order_value = false;
    std::string name = "dxtrade";
    // false: time & sales and level 2 refused as a back-end without them does.
    bool has_market_streams = true;
    // The limit price of the last place_order as it was passed, unformatted.
    std::optional<double> last_limit_price;

    // Every call so far, e.g. "place_order AAPL BUY 1 LIMIT 10.50 DAY".
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Holds each call whose line starts with `prefix` (after recording it)
    // until release(), or at most `limit`: a broker slow to answer.
    void hold(std::string prefix, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::lock_guard lock(mutex_);
        hold_prefix_ = std::move(prefix);
        hold_limit_ = limit;
        released_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    // True once a held call is waiting.
    bool wait_held(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return holding_ > 0; });
    }
    // Which threads made calls (the loop thread must make none).
    std::vector<std::thread::id> callers() const {
        std::lock_guard lock(mutex_);
        return callers_;
    }

    Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                    const std::string& order_type, std::optional<double> limit_price,
                                    const std::string& tif, std::optional<std::string> position_effect,
                                    std::optional<std::string> instrument_id) override {
        last_limit_price = limit_price;
        record(fmt::format("place_order {} {} {} {} {} {}{}{}", symbol, side, quantity, order_type,
                           limit_price ? fmt::format("{:.2f}", *limit_price) : "none", tif,
                           position_effect ? " effect=" + *position_effect : "",
                           instrument_id ? " instrument=" + *instrument_id : ""));
        return place_result;
    }
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override {
        record(fmt::format("cancel_order '{}' {}", account_id, order_id));
        return cancel_result;
    }
    Result<std::string> close_position(const std::string& position_id, const std::string& symbol) override {
        record(fmt::format("close_position '{}' {}", position_id, symbol));
        return close_result;
    }
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override {
        record("search_symbol " + query);
        return search_result;
    }
    Result<Instrument> get_instrument_info(const std::string& symbol) override {
        record("get_instrument_info " + symbol);
        return Instrument{};
    }
    Status request_short_locate(const std::string& symbol, int64_t quantity) override {
        record(fmt::format("request_short_locate {} {}", symbol, quantity));
        return locate_result;
    }
    Status accept_short_locate(const std::string& locate_id) override {
        record("accept_short_locate " + locate_id);
        return locate_result;
    }
    Status decline_short_locate(const std::string& locate_id) override {
        record("decline_short_locate " + locate_id);
        return locate_result;
    }
    Status switch_account(const std::string& account_id) override {
        record("switch_account " + account_id);
        return switch_result;
    }
    Status subscribe_quotes(const std::vector<std::string>& symbols) override {
        record(fmt::format("subscribe_quotes {}", fmt::join(symbols, ",")));
        return subscribe_result;
    }
    Result<std::vector<Position>> get_positions() override {
        record("get_positions");
        return positions_result;
    }
    Result<std::vector<Order>> get_orders() override {
        record("get_orders");
        return orders_result;
    }
    std::string broker_name() const override { return name; }
    Status request_order_history(int64_t from_ms, int64_t to_ms) override {
        record(fmt::format("request_order_history {} {}", from_ms, to_ms));
        return history_result;
    }
    Result<std::string> modify_order(const OrderChange& change) override {
        record(fmt::format("modify_order '{}' {} {} {} {} {:.2f} {}{}", change.account_id, change.order_id,
                           change.symbol, change.side, change.quantity, change.limit_price, change.tif,
                           change.stop_price ? fmt::format(" stop {:.2f}", *change.stop_price) : ""));
        if (modify_result && modify_result->empty() && !change_replaces_order_value) return change.order_id;
        return modify_result;
    }
    Result<BracketIds> place_bracket(const BracketOrder& b) override {
        record(fmt::format("place_bracket {} {} {} {:.2f} stop {:.2f} target {} {}", b.symbol, b.side, b.quantity,
                           b.entry_price, b.stop_price,
                           b.target_price ? fmt::format("{:.2f}", *b.target_price) : "none", b.tif));
        return bracket_result;
    }
    Result<std::string> place_stop(const StopOrder& s) override {
        const auto value = [](const char* name, const std::optional<double>& v) {
            return v ? fmt::format(" {} {:.2f}", name, *v) : std::string();
        };
        record(fmt::format("place_stop {} {} {} {}{}{}{}{}{} {}", s.symbol, s.side, s.quantity, stop_kind_name(s.kind),
                           value("stop", s.stop_price), value("limit", s.limit_price), value("trail", s.trail_amount),
                           value("percent", s.trail_percent), value("offset", s.limit_offset), s.tif));
        return stop_result;
    }
    Status follow_tape(const std::string& symbol) override {
        record("follow_tape " + symbol);
        return has_market_streams ? Status{} : BrokerHandle::follow_tape(symbol);
    }
    Status follow_book(const std::string& symbol) override {
        record("follow_book " + symbol);
        return has_market_streams ? Status{} : BrokerHandle::follow_book(symbol);
    }
    void disconnect() override { record("disconnect"); }
    bool reads_positions() const override { return reads_positions_value; }
    bool reads_orders() const override { return reads_orders_value; }
    bool cancel_reports_outcome() const override { return cancel_reports_outcome_value; }
    bool change_replaces_order() const override { return change_replaces_order_value; }

private:
    void record(std::string call) {
        std::unique_lock lock(mutex_);
        const bool held = !hold_prefix_.empty() && call.rfind(hold_prefix_, 0) == 0;
        calls_.push_back(std::move(call));
        callers_.push_back(std::this_thread::get_id());
        if (!held) return;
        ++holding_;
        changed_.notify_all();
        changed_.wait_for(lock, hold_limit_, [&] { return released_; });
        --holding_;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> callers_;
    std::string hold_prefix_;
    std::chrono::milliseconds hold_limit_{0};
    bool released_ = false;
    int holding_ = 0;
};

// Hands out the receiving end of a channel whose sending end the test keeps,
// or a scripted failure.
class ScriptedStreamer : public BrokerStreamer {
public:
    explicit ScriptedStreamer(std::optional<EventReceiver> events, std::optional<Error> failure = std::nullopt)
        : events_(std::move(events)), failure_(std::move(failure)) {}

    Result<StreamStart> start() override {
        if (failure_) return *failure_;
        return StreamStart{std::move(*events_), std::thread()};
    }

private:
    std::optional<EventReceiver> events_;
    std::optional<Error> failure_;
};

// One scripted session: the test keeps the handle to read its calls and the
// sender to push events (dropping the sender ends the stream).
struct ScriptedSession {
    std::shared_ptr<ScriptedHandle> handle;
    std::optional<EventSender> events;
    BrokerSession session;
};

inline ScriptedSession scripted_session(AppState state, std::optional<Error> stream_failure = std::nullopt) {
    auto [tx, rx] = make_channel<BrokerEvent>();
    ScriptedSession out;
    out.handle = std::make_shared<ScriptedHandle>();
    out.events.emplace(std::move(tx));
    out.session.state = std::move(state);
    out.session.handle = out.handle;
    out.session.streamer = std::make_unique<ScriptedStreamer>(std::move(rx), std::move(stream_failure));
    return out;
}

// A connector that answers each connect with the next scripted result.
class ScriptedConnector {
public:
    void push(tui::ConnectResult result) {
        std::lock_guard lock(state_->mutex);
        state_->results.push_back(std::move(result));
    }
    int calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // The account each connect was asked to select (config.account.id).
    std::vector<std::optional<std::string>> accounts_asked() const {
        std::lock_guard lock(state_->mutex);
        return state_->accounts_asked;
    }
    tui::Connector connector() const {
        return [state = state_](const Config& config) -> tui::ConnectResult {
            std::lock_guard lock(state->mutex);
            ++state->calls;
            state->accounts_asked.push_back(config.account.id);
            if (state->results.empty()) return Error::http("no scripted result");
            tui::ConnectResult next = std::move(state->results.front());
            state->results.pop_front();
            return next;
        };
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::deque<tui::ConnectResult> results;
        int calls = 0;
        std::vector<std::optional<std::string>> accounts_asked;
    };
    std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
};

// A connected account with figures, a quote, two positions and four orders,
// two of them closing fills, XYZ active and its position selected. The 100
// XYZ held at 10.00 are what is left of 200 after the day's fills.
inline void busy_session(tui::App& app) {
    app.session.handle = std::make_shared<ScriptedHandle>();
    app.session.broker_name = "dxtrade";
    app.state = state_with_accounts({account("A1", true, "ACC-1"), account("A2", false)});
    AccountMetrics m;
    m.equity = 10000;
    m.stockBuyingPower = 20000.5;
    m.openPl = -12.3;
    m.dayClosedPl = 30;
    m.initialMargin = 500;
    app.state.metrics = m;
    app.state.quotes["XYZ"] = quote("XYZ", 189.10, 189.20, 189.15);
    Position xyz = position("XYZ", 100);
    xyz.cost = 1000;        // the total paid: 100 at 10.00, the fill of o1
    xyz.costBasis = 10.00;  // per share: the open P&L at last 189.15 is +17915.00
    app.state.positions = {xyz, position("ABC", -25)};
    for (const Order& o : {
             fill("o1", "BUY", "OPENING", 100, 10.00, "2024-05-01T09:00:00Z"),
             fill("o2", "SELL", "CLOSING", 60, 10.50, "2024-05-01T10:00:00Z"),
             fill("o3", "SELL", "CLOSING", 40, 9.00, "2024-05-01T11:00:00Z"),
             order("o4", "XYZ", "BUY", "WORKING", "pending", 5, 188.5),
         }) {
        app.orders.session_orders[o.orderChainId.str()] = o;
    }
    app.screen.active_symbol = "XYZ";
    app.select_row(tui::Focus::Positions, 0);
}

}  // namespace tavrik::test
