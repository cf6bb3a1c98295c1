/*
 * Carries out changes to the selection, focus, active symbol, watchlist and chart by writing
 * straight into the App, which the next frame is drawn from. A change of the active symbol or of
 * the watched list is followed by request_quotes, so the quotes asked for match what is now
 * wanted. Watchlist edits change the list in memory first, then save it. Refusals leave the state
 * as it was and answer in a message.
 */
#include "tui/screen_changes.h"

#include <algorithm>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/config_save.h"
#include "tui/debug_log.h"
#include "tui/model/watchlist.h"
#include "tui/quote_requests.h"

namespace tavrik::tui {

namespace {

// The watchlist lives in the configuration file: a change is saved at once.
void save_watchlist(App& app, const std::string& done) { save_config_saying(app, done, "Watchlist not saved"); }

}  // namespace

void move_selection(App& app, bool down) {
    const size_t rows = app.row_count(app.screen.focus);
    if (rows == 0) return;
    app.select_row(app.screen.focus, step_row(app.selected_row(app.screen.focus), rows, down));
}

void focus_table(App& app, Focus table) {
    app.screen.focus = table;
    if (!app.selected_row(app.screen.focus)) app.select_row(app.screen.focus, 0);
}

void activate_watch_row(App& app) {
    if (app.screen.focus != Focus::Watchlist) return;
    const std::optional<size_t> row = app.selected_row(Focus::Watchlist);
    if (!row) return;
    // The row number indexes the configured list directly, so the table's rows must keep the order
    // of that list.
    const std::string& symbol = app.config.watchlist.symbols[*row];
    app.screen.active_symbol = symbol;
    debug_log("active symbol → {} (watchlist)", symbol);
    request_quotes(app);
}

void make_symbol_active(App& app, const std::string& symbol) {
    TableSelection& selection = app.screen.selection(app.screen.focus);
    // follow_active_symbol runs each turn and would put a selected row's symbol back over the one
    // typed.
    selection.item.reset();
    selection.symbol.clear();
    app.screen.active_symbol = symbol;
    debug_log("active symbol → {} (symbol prompt)", symbol);
    request_quotes(app);
    app.messages.answer(::fmt::format("Active symbol: {}", symbol), app.clock());
}

void watch_active_symbol(App& app) {
    if (!app.screen.active_symbol) {
        app.messages.answer("No active symbol — navigate to a position or order first", app.clock(),
                            MessageKind::Refusal);
        return;
    }
    // The set is filled from broker notices and emptied when a new session arrives, so this
    // refusal lasts no longer than the session.
    if (app.market.unknown_symbols.count(*app.screen.active_symbol)) {
        app.messages.answer(*app.screen.active_symbol + ": unknown symbol — not added to the watchlist", app.clock(),
                            MessageKind::Refusal);
        return;
    }
    if (!add_watch_symbol(app.config.watchlist.symbols, *app.screen.active_symbol)) {
        app.messages.answer(*app.screen.active_symbol + " is already in the watchlist", app.clock(), MessageKind::Refusal);
        return;
    }
    request_quotes(app);
    save_watchlist(app, "Watching " + *app.screen.active_symbol);
}

void unwatch_selected_row(App& app) {
    if (app.screen.focus != Focus::Watchlist) return;
    const std::optional<size_t> row = app.selected_row(Focus::Watchlist);
    if (!row) return;
    std::vector<std::string>& symbols = app.config.watchlist.symbols;
    // A copy, since the removal below takes the element out of the list and the closing message
    // still needs its name.
    const std::string symbol = symbols[*row];
    remove_watch_row(symbols, *row);
    // The trader removed the row on purpose: the one that took its place
    // (or the new last) is selected, so Delete can be pressed again.
    app.screen.watchlist_table = {};
    // Checked first because size() - 1 would wrap on an empty list; render also stops drawing the
    // watchlist then, so the focus has to leave it.
    if (symbols.empty()) {
        app.screen.focus = Focus::Positions;
    } else {
        // Of three rows, deleting row 2 selects min(2, 1) = 1, the new last; deleting row 0 keeps
        // row 0.
        app.select_row(Focus::Watchlist, std::min(*row, symbols.size() - 1));
    }
    request_quotes(app);  // the broker stops what is no longer wanted
    save_watchlist(app, "No longer watching " + symbol);
}

void toggle_chart(App& app) {
    if (!app.screen.show_chart && !app.screen.active_symbol) {
        app.messages.answer("No active symbol — navigate to a position or order first", app.clock(),
                            MessageKind::Refusal);
        return;
    }
    app.screen.show_chart = !app.screen.show_chart;
    // render looks at tape_shown before show_chart, so a tape left on would hide the chart.
    if (app.screen.show_chart) app.market_panes.shown.tape_shown = false;  // one pane in the orders table's place
    // The orders table is gone while the chart shows: its keys go elsewhere.
    if (app.screen.show_chart && app.screen.focus == Focus::Orders) app.screen.focus = Focus::Positions;
}

}  // namespace tavrik::tui
