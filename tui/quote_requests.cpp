#include "tui/quote_requests.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/desk/take_answer.h"
#include "tui/model/positions.h"
#include "tui/model/selection.h"
#include "tui/model/watchlist.h"

namespace tavrik::tui {

namespace {

// The symbols of the current account's open positions, in the table's order.
std::vector<std::string> held_symbols(const App& app) {
    std::vector<std::string> held;
    const std::string account = app.current_account();
    for (const Position& position : app.state.positions) {
        if (is_flat(position)) continue;
        if (position.accountId && !position.accountId->empty() && *position.accountId != account) continue;
        // A position code names no instrument to quote.
        if (std::optional<std::string> symbol = row_symbol(position)) held.push_back(std::move(*symbol));
    }
    return held;
}

}  // namespace

void request_quotes(App& app, const std::optional<std::string>& first) {
    std::vector<std::string> wanted = wanted_quotes(first, held_symbols(app), app.config.watchlist.symbols);
    if (!app.session.handle || wanted.empty() || wanted == app.market.subscribed) return;
    debug_log("quotes wanted: {} symbols, first {}", wanted.size(), wanted.front());
    // Queued on the order desk, never waited for; a newer wish replaces it
    // while it waits.
    submit(app, SubscribeQuotes{wanted});
    // TWS streams as many symbols as the account has market data lines.
    const size_t lines = size_t(std::max(app.config.broker.market_data_lines(), 1));
    if (app.config.broker.broker_type == BrokerType::Ibkr && wanted.size() > lines) {
        app.messages.notice(::fmt::format("No quotes for {} watchlist symbols: {} market data lines (max_market_data_lines)",
                                          wanted.size() - lines, lines),
                            app.clock());
    }
    app.market.subscribed = std::move(wanted);
}

void request_quotes(App& app) { request_quotes(app, app.screen.active_symbol); }

void follow_held_positions(App& app) {
    if (!app.session.handle || app.market.subscribed.empty()) return;  // a session asks for its quotes as it arrives
    const std::vector<std::string> held = held_symbols(app);
    const bool all_asked = std::all_of(held.begin(), held.end(), [&](const std::string& symbol) {
        return std::find(app.market.subscribed.begin(), app.market.subscribed.end(), symbol) != app.market.subscribed.end();
    });
    // The first symbol asked stays first: the active one, or the order form's.
    if (!all_asked) request_quotes(app, app.market.subscribed.front());
}

void request_quotes_again(App& app) {
    app.market.subscribed.clear();
    request_quotes(app);
}

}  // namespace tavrik::tui

namespace tavrik::tui {

std::vector<std::string> quotes_on_screen(const App& app) {
    return wanted_quotes(app.screen.active_symbol, held_symbols(app), app.config.watchlist.symbols);
}

}  // namespace tavrik::tui
