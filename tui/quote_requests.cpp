/*
 * Sends the broker one list of wanted symbols and remembers it, so that repeated calls with an
 * unchanged wish send nothing.
 */
#include "tui/quote_requests.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/model/watchlist.h"

namespace tavrik::tui {

void request_quotes(App& app, const std::optional<std::string>& first) {
    std::vector<std::string> wanted = wanted_quotes(first, app.config.watchlist.symbols);
    // The lists are compared in order, so the same symbols in another order are asked for again.
    if (!app.handle || wanted.empty() || wanted == app.subscribed) return;
    debug_log("quotes wanted: {} symbols, first {}", wanted.size(), wanted.front());
    (void)app.handle->subscribe_quotes(wanted);
    // TWS streams as many symbols as the account has market data lines.
    const size_t lines = size_t(std::max(app.config.broker.market_data_lines(), 1));
    // With 120 symbols and 100 lines, the message reports 20 without quotes; the full list is
    // still requested.
    if (app.config.broker.broker_type == BrokerType::Ibkr && wanted.size() > lines) {
        app.status_message = ::fmt::format("No quotes for {} watchlist symbols: {} market data lines (max_market_data_lines)",
                                           wanted.size() - lines, lines);
    }
    // Stored whatever the request returned, so a failed one is not repeated until the wish changes
    // or the list is cleared.
    app.subscribed = std::move(wanted);
}

void request_quotes(App& app) { request_quotes(app, app.active_symbol); }

void request_quotes_again(App& app) {
    app.subscribed.clear();
    request_quotes(app);
}

}  // namespace tavrik::tui
