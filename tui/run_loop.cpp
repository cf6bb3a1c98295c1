#include "tui/run_loop.h"

#include <algorithm>
#include <climits>
#include <deque>

#include <fmt/ranges.h>

#include "tui/apply.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/desk/take_answer.h"
#include "tui/forms/locate_window.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/popup.h"
#include "tui/keys/normal_key.h"
#include "tui/market_panes.h"
#include "tui/price_alert_firing.h"
#include "tui/quote_requests.h"
#include "tui/reconnect.h"
#include "tui/render.h"
#include "tui/symbol_search.h"

namespace tavrik::tui {

namespace {

int64_t epoch_ms(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// A new session starts the unknown symbols afresh (its quotes were asked for
// as it arrived, adopt_session). The prices seen go on across a reconnect to
// the same broker, server and account (the change keeps its base, the chart
// its points); another of them starts them afresh too.
void start_quote_session(App& app) {
    const BrokerConfig& broker = app.config.broker;
    app.market.prices.start_session(::fmt::format("{}\n{}\n{}\n{}", app.session.broker_name, broker.base_url,
                                           broker.gateway_address.value_or(""), app.current_account()));
    app.market.unknown_symbols.clear();
}

void take_connect_result(App& app) {
    if (!app.session.connect_rx) return;
    std::optional<ConnectResult> result;
    switch (app.session.connect_rx->try_recv(result)) {
        case RecvStatus::Empty: return;
        case RecvStatus::Value:
            if (*result) {
                adopt_session(app, std::move(*result).value());
                app.market.quote_ages.start_session(app.state.quotes, app.clock());
                start_quote_session(app);
                return;
            }
            app.messages.notice("Connection failed: " + result->error().display(), app.clock(),
                                MessageKind::Connection);
            debug_log("connection failed: {}", result->error().display());
            reconnect_failed(app, result->error());
            break;
        case RecvStatus::Closed:
            app.messages.notice("Connection thread died", app.clock(), MessageKind::Connection);
            reconnect_failed(app, Error::io("connection thread died"));
            break;
    }
    app.session.connecting = false;
    app.session.connect_rx.reset();
}

// The day before the session, drawn before the session's own points.
void take_price_history(App& app, const events::PriceHistory& history) {
    std::vector<PricePoint> older;
    older.reserve(history.points.size());
    for (const events::HistoryPoint& point : history.points) older.push_back(PricePoint{point.time_ms, point.price});
    app.market.prices.prepend(history.symbol, older);
    debug_log("price history of {}: {} points", history.symbol, older.size());
}

void take_events(App& app) {
    if (!app.session.event_rx) return;
    std::deque<BrokerEvent> batch;
    const RecvStatus status = app.session.event_rx->try_recv_all(batch);
    for (BrokerEvent& next : batch) {
        // Only a quote is a price arriving: a previous close or a label on its
        // own neither freshens a quiet quote nor adds a point.
        if (const auto* update = std::get_if<events::PriceUpdate>(&next); update && carries_prices(update->quote)) {
            const auto now = app.clock();
            app.market.quote_ages.arrived(update->quote.symbol, now);
            app.market.prices.record(update->quote, epoch_ms(now));
        }
        if (auto* notice = std::get_if<events::Notice>(&next)) {
            if (notice->unknown_symbol) app.market.unknown_symbols.insert(*notice->unknown_symbol);
            app.messages.notice(std::move(notice->text), app.clock());
        } else if (auto* orders = std::get_if<events::Orders>(&next)) {
            app.take_orders(std::move(*orders));
        } else if (const auto* history = std::get_if<events::PriceHistory>(&next)) {
            take_price_history(app, *history);
        } else if (!take_market_event(app, next)) {
            app.state.apply(std::move(next));
        }
    }
    if (status == RecvStatus::Closed) on_connection_lost(app);
}

// A selected item that is no longer listed is not replaced by its
// neighbour: nothing is selected, and the footer says so.
void drop_gone_selection(App& app, Focus table) {
    TableSelection& selection = app.screen.selection(table);
    if (!selection.item || app.selected_row(table)) return;
    const std::string& name = selection.symbol.empty() ? selection.item->id : selection.symbol;
    app.messages.notice(table == Focus::Positions
                            ? ::fmt::format("Position {} is gone — nothing selected", name)
                            : ::fmt::format("Order {}{} is no longer listed — nothing selected", selection.item->id,
                                            selection.symbol.empty() ? "" : " " + selection.symbol),
                        app.clock());
    selection.item.reset();
    selection.symbol.clear();
}

// An order cancelled and replaced by a change stays selected as its
// successor, once the successor is listed.
void follow_replaced_order(App& app) {
    std::optional<ItemKey>& item = app.screen.orders_table.item;
    if (!item) return;
    std::string id = item->id;
    for (size_t hops = 0; hops < app.orders.replaced.size(); ++hops) {
        const auto next = app.orders.replaced.find(id);
        if (next == app.orders.replaced.end()) break;
        id = next->second;
    }
    if (id == item->id) return;
    const std::optional<ItemKey> successor = ItemKey{item->account, id};
    if (!row_of(successor, app.current_account(), app.listed_orders())) return;
    item = successor;
}

void keep_selections_valid(App& app) {
    follow_replaced_order(app);
    drop_gone_selection(app, Focus::Positions);
    drop_gone_selection(app, Focus::Orders);
    const size_t accounts = app.state.accounts.size();
    if (accounts > 0 && app.screen.account_selection > accounts - 1) app.screen.account_selection = accounts - 1;
}

// "Switching to …" and "Cancelling …" are followed by what the broker
// reported, or by the word that it did not.
void report_outcomes(App& app) {
    if (app.session.awaited.empty()) return;
    const auto now = app.clock();
    const std::optional<std::string> account = app.state.current_account_id();
    std::erase_if(app.session.awaited, [&](const AwaitedOutcome& awaited) {
        const Text key(awaited.id);
        const Order* order = app.orders.session_orders.count(key) ? &app.orders.session_orders.at(key) : nullptr;
        std::optional<std::string> text = outcome_text(awaited, account, order, now);
        if (!text) return false;
        // A switch the broker never confirmed leaves the screen on the
        // account it is still on, not waiting for one that never comes.
        if (awaited.kind == AwaitedOutcome::Kind::Switch && account != awaited.id &&
            app.session.pending_switch == awaited.id) {
            app.session.pending_switch.reset();
        }
        app.messages.outcome(std::move(*text), now);
        return true;
    });
}

// Hotkeys trade the symbol of the selected row, and its quotes are wanted.
void follow_active_symbol(App& app) {
    std::optional<std::string> symbol = app.selected_symbol();
    if (!symbol || symbol == app.screen.active_symbol) return;
    debug_log("active symbol → {}", *symbol);
    app.screen.active_symbol = std::move(symbol);
    request_quotes(app);
}

// The refresh period, or less when the symbol search is due sooner.
int poll_timeout(const App& app) {
    uint64_t wait = app.screen.refresh_ms;
    if (const std::optional<std::chrono::milliseconds> search = symbol_search_wait(app)) {
        wait = std::min<uint64_t>(wait, uint64_t(search->count()));
    }
    return int(std::min<uint64_t>(wait, INT_MAX));
}

}  // namespace

void process_turn(App& app) {
    // The connect's result is taken before a reconnect is started: an attempt
    // started this turn is answered in a later one, never in the turn itself.
    take_connect_result(app);
    reconnect_tick(app);
    take_events(app);
    fire_price_alerts(app);
    take_answers(app);
    app.sync_session_orders();
    keep_selections_valid(app);
    follow_active_symbol(app);
    follow_held_positions(app);
    follow_market_panes(app);
    order_entry_tick(app);
    locate_window_tick(app);
    symbol_search_tick(app);
    report_outcomes(app);
    const auto now = app.clock();
    std::erase_if(app.screen.flashes, [&](const auto& flash) { return flash.second <= now; });
    std::erase_if(app.orders.answered_closes,
                  [&](const AnsweredClose& close) { return close_reflected(close, app.state.positions, now); });
    drop_stale_answered(app.orders.answered_orders, app.current_account(), now);
    app.note_loss_lock();
}

bool handle_key(App& app, const ui::KeyEvent& key) {
    if (const PopupOps* popup = popup_ops(app.screen.mode)) {
        apply(app, popup->key(app, key));
        return false;
    }
    Intent intent = normal_key(app, key);
    if (std::holds_alternative<intents::Quit>(intent)) return true;
    apply(app, std::move(intent));
    return false;
}

Result<bool> run_turn(App& app, ui::Terminal& terminal, ui::Buffer& frame) {
    process_turn(app);

    Result<ui::Rect> size = terminal.size();
    if (!size) return size.error();
    if (*size != frame.area()) frame.resize(*size);
    else frame.clear(frame.area());
    render(frame, app);
    if (Status drawn = terminal.draw(frame); !drawn) return drawn.error();
    // One bell for what arrived together: a burst of fills rings once.
    if (app.screen.bells_due > 0) {
        terminal.bell();
        app.screen.bells_due = 0;
    }

    // Broker events end the wait early, so a quote is on screen as soon as
    // it came, but a stream of them redraws at most once per frame gap.
    // The order desk's answers wake it the same way, and while connecting
    // the connect's result does, so the session shows the moment it came.
    const int events_fd = app.session.connect_rx ? app.session.connect_rx->ready_fd() : app.session.event_rx ? app.session.event_rx->ready_fd() : -1;
    terminal.wake_on({events_fd, app.session.desk.ready_fd()}, std::chrono::steady_clock::now() + kFrameGap);
    Result<std::optional<ui::KeyEvent>> key = terminal.poll_key(poll_timeout(app));
    if (!key) return key.error();
    return *key && handle_key(app, **key);
}

namespace {

// Quitting with a request in flight: the commands not yet started are
// dropped, the one in flight gets at most kQuitWait to be answered, and what
// is still unknown is written down for standard error.
void settle_desk_before_quit(App& app, ui::Terminal& terminal, ui::Buffer& frame) {
    std::vector<std::string> dropped;
    app.session.desk.drop_waiting(&dropped);
    if (!dropped.empty()) {
        app.session.exit_notes.push_back(fmt::format("tavrik: {} request{} not sent (quit before {} started): {}",
                                             dropped.size(), dropped.size() == 1 ? "" : "s",
                                             dropped.size() == 1 ? "it" : "they", fmt::join(dropped, "; ")));
    }
    const std::optional<std::string> in_flight = app.session.desk.in_flight();
    if (!in_flight) return;
    // A quiet request (quotes, a stream, a read of the orders) has no name
    // and no outcome the trader waits on.
    const bool quiet = in_flight->empty();
    app.messages.answer(fmt::format("Quitting: waiting up to {} s for {}…",
                                    std::chrono::duration_cast<std::chrono::seconds>(kQuitWait).count(),
                                    quiet ? "the broker's answer" : "the answer to " + *in_flight),
                        app.clock());
    if (Result<ui::Rect> size = terminal.size(); size) {
        if (*size != frame.area()) frame.resize(*size);
        else frame.clear(frame.area());
        render(frame, app);
        (void)terminal.draw(frame);
    }
    if (app.session.desk.wait_in_flight(kQuitWait)) {
        take_answers(app);
        return;
    }
    const std::optional<std::string> still = app.session.desk.in_flight();
    if (quiet && (!still || still->empty())) return;
    app.session.exit_notes.push_back(fmt::format(
        "tavrik: the outcome of \"{}\" is unknown: no answer came within {} s of quitting; check the orders at the "
        "broker",
        still.value_or(*in_flight), std::chrono::duration_cast<std::chrono::seconds>(kQuitWait).count()));
}

}  // namespace

Status run_tui(App& app, ui::Terminal& terminal) {
    if (!terminal.supports_color()) {
        app.screen.colour_available = false;
        app.screen.theme = Theme::Mono;
    }
    ui::Buffer frame;
    for (;;) {
        Result<bool> quit = run_turn(app, terminal, frame);
        if (!quit) return quit.error();
        if (*quit) {
            settle_desk_before_quit(app, terminal, frame);
            do_disconnect(app);
            return {};
        }
    }
}

}  // namespace tavrik::tui
