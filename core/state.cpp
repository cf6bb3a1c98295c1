/*
 * Folds broker events into AppState, one Folder overload per event kind, reached through apply.
 * Positions and orders that name an account wait in the pending maps while no account is current;
 * the next Accounts event hands over the buffers of the account it makes current and drops the
 * rest. Metrics go into a cache by account as they arrive, and a change of account reads its
 * figures from there. Lists of positions and orders replace what was held, while instruments and
 * short locates are updated entry by entry and quotes field by field.
 */
#include "core/state.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/debug.h"
#include "core/debug_repr.h"

namespace tavrik {

namespace {

// A position without a symbol takes the symbol of the first known instrument
// whose id equals the position's instrument id.
void fill_missing_symbols(std::vector<Position>& positions, const std::vector<Instrument>& instruments) {
    // Positions that already have a symbol, or carry no instrument id, are left as they are.
    // Without a matching instrument the symbol stays absent.
    for (auto& position : positions) {
        if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
        const auto& wanted = *position.positionKey->instrumentId;
        const auto found = std::find_if(instruments.begin(), instruments.end(),
                                        [&](const Instrument& instrument) { return instrument.id == wanted; });
        if (found != instruments.end()) position.symbol = found->symbol;
    }
}

// Gives a copy of the cached figures. No account, or one not cached yet, gives nullopt, which
// callers assign as it is, so the previous account's figures do not linger.
std::optional<AccountMetrics> cached_metrics(const std::unordered_map<std::string, AccountMetrics>& cache,
                                             const std::optional<std::string>& account_id) {
    if (!account_id) return std::nullopt;
    const auto it = cache.find(*account_id);
    if (it == cache.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Returns a copy, so a fold can keep the old id while it replaces currentAccount.
std::optional<std::string> AppState::current_account_id() const {
    if (!currentAccount) return std::nullopt;
    return currentAccount->id;
}

// Since an empty id passes, an event that names no account is folded into whatever is current.
bool AppState::is_current_account(const std::string& account_id) const {
    return account_id.empty() || !currentAccount || currentAccount->id == account_id;
}

namespace {

// One fold per event kind; each takes the state and the event's payload.
// Diagnostics that need the debug notation are only built when they are shown:
// price updates arrive many times a second.
struct Folder {
    // Folder lives for one apply call and writes straight into the caller's state.
    AppState& s;

    void operator()(events::Accounts&& e) {
        const auto old_id = s.current_account_id();
        std::optional<std::string> new_id;
        if (e.current) new_id = e.current->id;
        if (debug_enabled())
            debug_line("[state] ACCOUNTS: old_current={} new_current={} available={}", debug_repr(old_id),
                       debug_repr(new_id), e.accounts.size());

        // Two absent ids compare equal, so a repeated account list with the same current account,
        // or still none, keeps the positions and orders on screen. Going from no account to a
        // first one counts as a change.
        if (new_id != old_id) {
            s.metrics = cached_metrics(s.metricsCache, new_id);
            s.positions.clear();
            s.orders.clear();
            debug_line("[state] Account changed — metrics_cached={}", s.metrics.has_value());
        }

        // The moves come after the comparison and the log line above, which still read the event.
        s.currentAccount = std::move(e.current);
        s.accounts = std::move(e.accounts);

        if (s.currentAccount) {
            const std::string& id = s.currentAccount->id;
            // extract takes the entry out of the map, so its vector can be moved rather than
            // copied. Without a buffer the node is empty and the positions stay as the step above
            // left them.
            if (auto node = s.pendingPositions.extract(id)) {
                auto positions = std::move(node.mapped());
                // Symbols are filled now and not when the positions were buffered, because
                // instruments may have arrived in between.
                fill_missing_symbols(positions, s.instruments);
                debug_line("[state] Applying {} buffered positions for account {}", positions.size(), id);
                s.positions = std::move(positions);
            }
            if (auto node = s.pendingOrders.extract(id)) {
                debug_line("[state] Applying {} buffered orders for account {}", node.mapped().size(), id);
                s.orders = std::move(node.mapped());
            }
        }
        // Buffers of accounts that did not become current are discarded.
        s.pendingPositions.clear();
        // Runs even when the event names no current account, so anything buffered up to then is
        // dropped as well.
        s.pendingOrders.clear();
    }

    void operator()(events::AccountSwitched&& e) {
        const auto old_id = s.current_account_id();
        if (debug_enabled())
            debug_line("[state] ACCOUNT_SWITCHED: old={} new={}", debug_repr(old_id), e.account_id);

        const auto found = std::find_if(s.accounts.begin(), s.accounts.end(),
                                        [&](const Account& account) { return account.id == e.account_id; });
        // An unknown id leaves the whole state untouched, the current account included.
        if (found == s.accounts.end()) {
            debug_line("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id);
            return;
        }

        // An absent old id never equals a given one, so switching from no account clears the lists
        // too.
        const bool same = old_id == e.account_id;
        // Copied, because the accounts list keeps its own entry for later switches.
        s.currentAccount = *found;
        // Reloaded even for the same account, so the figures always match the cache.
        s.metrics = cached_metrics(s.metricsCache, e.account_id);
        if (!same) {
            s.positions.clear();
            s.orders.clear();
        }
        debug_line("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
                   s.metrics.has_value());
    }

    void operator()(events::Metrics&& e) {
        // Also true while no account is current: metrics are then shown at once rather than
        // buffered as orders and positions are.
        const bool matches = s.is_current_account(e.account_id);
        if (debug_enabled())
            debug_line("[state] ACCOUNT_METRICS accountId={} current={} matches={}", debug_repr(e.account_id),
                       debug_repr(s.current_account_id()), matches);

        // Cached whether or not the account is current: figures for B that arrive while A is shown
        // appear when the user switches to B. The copy has to come before the move below.
        if (!e.account_id.empty()) s.metricsCache[e.account_id] = e.metrics;
        if (matches) {
            if (debug_enabled())
                debug_line("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}", debug_repr(e.metrics.equity),
                           debug_repr(e.metrics.stockBuyingPower), debug_repr(e.metrics.openPl),
                           debug_repr(e.metrics.dayClosedPl));
            s.metrics = std::move(e.metrics);
            s.awaited.metrics = false;
        }
    }

    void operator()(events::Orders&& e) {
        // A second list for the same account replaces the buffered one. An event without an
        // account id skips the buffer and goes to the branch below.
        if (!s.currentAccount && !e.account_id.empty()) {
            s.pendingOrders[e.account_id] = std::move(e.orders);
        } else if (s.is_current_account(e.account_id)) {
            // The event's list replaces the old one whole, so an order missing from it disappears.
            // Once an account is current, lists for other accounts are dropped.
            s.orders = std::move(e.orders);
            s.awaited.orders = false;
        }
    }

    void operator()(events::Positions&& e) {
        // Buffered as they came, without symbols filled in; the Accounts fold does that when it
        // applies them.
        if (!s.currentAccount && !e.account_id.empty()) {
            s.pendingPositions[e.account_id] = std::move(e.positions);
        } else if (s.is_current_account(e.account_id)) {
            fill_missing_symbols(e.positions, s.instruments);
            s.positions = std::move(e.positions);
            s.awaited.positions = false;
        }
    }

    void operator()(events::Instruments&& e) {
        // Each record is added before the next is looked up, so if a batch holds the same symbol
        // twice, the later record wins.
        for (auto& instrument : e.instruments) {
            if (debug_enabled())
                debug_line("[state] INSTRUMENT sym={} additionalFields={}", debug_repr(instrument.symbol),
                           debug_repr(instrument.additionalFields));
            // Records without a symbol all count as the same symbol.
            const auto existing =
                std::find_if(s.instruments.begin(), s.instruments.end(),
                             [&](const Instrument& known) { return known.symbol == instrument.symbol; });
            // The known record is replaced whole; fields absent from the new one are not carried
            // over, unlike in a quote.
            if (existing != s.instruments.end()) *existing = std::move(instrument);
            else s.instruments.push_back(std::move(instrument));
        }
    }

    void operator()(events::PriceUpdate&& e) {
        const PriceQuote& update = e.quote;
        if (debug_enabled())
            debug_line("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", update.symbol, debug_repr(update.bid),
                       debug_repr(update.ask), debug_repr(update.last));

        // The first update for a symbol creates an empty quote, which the fold then fills; later
        // ones reuse the stored entry.
        auto [it, inserted] = s.quotes.try_emplace(update.symbol);
        PriceQuote& stored = it->second;
        // fold_quote does not touch the symbol, so a new entry gets it here.
        if (inserted) stored.symbol = update.symbol;
        fold_quote(stored, update);
    }

    void operator()(events::ShortLocateDestinations&& e) {
        if (debug_enabled())
            debug_line("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_repr(e.destinations));
        s.shortLocateDestinations = std::move(e.destinations);
    }

    void operator()(events::ShortLocateUpdate&& e) {
        const ShortLocateRequest& request = e.request;
        // request refers into the event, so it must be read before the event's request is moved
        // out below.
        debug_line("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", request.id, request.symbol,
                   to_string(request.status));
        const auto existing = std::find_if(s.shortLocates.begin(), s.shortLocates.end(),
                                           [&](const ShortLocateRequest& known) { return known.id == request.id; });
        if (existing != s.shortLocates.end()) *existing = std::move(e.request);
        else s.shortLocates.push_back(std::move(e.request));
    }

    // std::visit needs an overload for every event kind, so kinds that change nothing still get an
    // empty one.
    void operator()(events::Heartbeat&&) {}
    // Notices are for the status line; the state holds nothing of them.
    void operator()(events::Notice&&) {}
    // The front-end keeps price history beside the state (its chart).
    void operator()(events::PriceHistory&&) {}
    // So are the tape and the book (their panes' own records, capped per symbol).
    void operator()(events::Tape&&) {}
    void operator()(events::Book&&) {}
    void operator()(events::MarketFeedState&&) {}
};

}  // namespace

// With bid 10 and ask 11 stored, an update carrying only bid 10.5 leaves 10.5 and 11.
void fold_quote(PriceQuote& stored, const PriceQuote& update) {
    // A partial update: absent fields keep what was stored.
    if (update.bid) stored.bid = update.bid;
    if (update.ask) stored.ask = update.ask;
    if (update.last) stored.last = update.last;
    if (update.time) stored.time = update.time;
    if (update.feed) stored.feed = update.feed;
    if (update.previousClose) stored.previousClose = update.previousClose;
}

// The event is taken by value and moved into the visit, so the folds can take its vectors without
// copying them.
void AppState::apply(BrokerEvent event) { std::visit(Folder{*this}, std::move(event)); }

}  // namespace tavrik
