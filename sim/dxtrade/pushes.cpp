// The push channel of the simulated platform: what a new channel starts
// with, and which messages the book's changes become for which sessions.

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/bursts.h"
#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

namespace {

// The generator is seeded once per thread and kept, because building one for each id is costly and
// a shared one must not be called from several threads at once.
std::string tracking_id() {
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

}  // namespace

// Under mutex_, checks in order for a forced answer, the path, the origin and the login; the first
// that applies fills the refusal and returns before anything is registered. On success the opening
// frames are handed back in the result and not put in outbox_, so the caller can send them ahead
// of whatever is queued for the channel afterwards.
Platform::ChannelOpening Platform::open_channel(const SimRequest& upgrade) {
    std::lock_guard lock(mutex_);
    ChannelOpening out;
    const auto path = upgrade.path();
    // A forced answer wins over every check below, so it also applies to a path that would
    // otherwise get 404 and to a client that is not logged in.
    if (const auto forced = forced_.find(path); forced != forced_.end()) {
        out.refusal.status = forced->second.first;
        out.refusal.body = forced->second.second;
        return out;
    }
    if (path != "/client/connector") {
        out.refusal = error_response(404, "NOT_FOUND", "No push channel here");
        return out;
    }
    // The session cookie alone opens the channel, so a page of another site
    // must not be able to: a browser's Origin has to be this server.
    const auto origin = upgrade.header("Origin");
    const auto host = upgrade.header("Host").value_or("");
    if (origin && *origin != "http://" + host && *origin != "https://" + host) {
        out.refusal = error_response(403, "FORBIDDEN", "Cross-origin push channel refused");
        return out;
    }
    Session* session = session_of(upgrade);
    if (!session || !session->logged_in) {
        out.refusal = error_response(401, "UNAUTHORIZED", "Not logged in");
        return out;
    }

    out.accepted = true;
    // The channel is recorded twice: in the session, where push() finds its targets, and in
    // channel_owner_, which leads from a channel id back to the session. close_channel() undoes
    // both, so the two must change together.
    out.channel = next_channel_++;
    session->channels.insert(out.channel);
    channel_owner_[out.channel] = session->id;

    const auto now = clock_();
    // The handshake has to stay the first frame. It is complete as built, while the messages after
    // it still need wire::frame().
    out.frames.push_back(wire::handshake_frame(tracking_id(), now));
    market_->with([&](Book& book) {
        const auto& current = session->current_account;
        auto add = [&](const std::string& message) { out.frames.push_back(wire::frame(message)); };

        wire::Json accounts;
        // Stays null unless one of the accounts listed below is the session's current one.
        accounts["currentAccount"] = nullptr;
        accounts["availableAccounts"] = wire::Json::array();
        for (const auto& a : book.accounts()) {
            accounts["availableAccounts"].push_back(wire::account(a));
            if (a.id == current) accounts["currentAccount"] = wire::account(a);
        }
        add(wire::envelope("ACCOUNTS", current, accounts));
        for (const auto& a : book.accounts()) add(metrics_message(book, a.id));

        wire::Json instruments = wire::Json::array();
        for (const auto& i : book.instruments()) instruments.push_back(wire::instrument(i));
        add(wire::envelope("INSTRUMENTS", "", instruments));

        // With a positive late_positions the opening leaves positions out; push_late_positions()
        // delivers them to this channel separately.
        if (options_.late_positions.count() <= 0) add(positions_message(book, current));
        add(orders_message(book, current));
        add(wire::envelope("SHORT_LOCATE_DESTINATIONS", "", {{"destinationCodes", book.locate_providers()}}));
        wire::Json locates = wire::Json::array();
        for (const auto& a : book.accounts())
            for (const auto& l : book.locates(a.id)) locates.push_back(wire::locate_order(l, a.code));
        // One message carries the locates of all accounts together, though its envelope names the
        // current one. With no locates nothing is sent.
        if (!locates.empty()) add(wire::envelope("SHORT_LOCATE_ORDER", current, locates));
    });
    return out;
}

// Does nothing for an id that is not registered, so closing a channel twice is harmless.
void Platform::close_channel(uint64_t channel) {
    std::lock_guard lock(mutex_);
    const auto owner = channel_owner_.find(channel);
    if (owner == channel_owner_.end()) return;
    // The session may be gone already; the owner entry and the queued frames still have to be
    // removed.
    if (const auto s = sessions_.find(owner->second); s != sessions_.end()) s->second.channels.erase(channel);
    channel_owner_.erase(owner);
    std::erase_if(outbox_, [&](const Outgoing& o) { return o.channel == channel; });
}

// Queues positions for this one channel, not for all channels of the session as push() would.
// Channel and session are looked up anew because either may have gone since the opening, and the
// account is the one current at this moment.
void Platform::push_late_positions(uint64_t channel) {
    std::lock_guard lock(mutex_);
    const auto owner = channel_owner_.find(channel);
    if (owner == channel_owner_.end()) return;
    const auto session = sessions_.find(owner->second);
    if (session == sessions_.end()) return;
    market_->with([&](Book& book) {
        outbox_.push_back({channel, wire::frame(positions_message(book, session->second.current_account))});
    });
}

// Takes mutex_ first and enters the market second, as the other locking functions here do; code
// that nests them the other way round could deadlock.
void Platform::step_market() {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    market_->with([&](Book& book) {
        book.step(now);
        push_changes(book);
    });
}

// Only queues: each open channel of the session gets its own copy in outbox_, and a session
// without channels loses the message. It takes no lock, so the caller must already hold mutex_.
void Platform::push(const Session& session, const std::string& message) {
    for (const auto channel : session.channels) outbox_.push_back({channel, wire::frame(message)});
}

// Sends one session the full state of one account, then lets push_changes() spread what else has
// changed in the book to all sessions.
void Platform::push_account_data(const Session& session, const std::string& account) {
    market_->with([&](Book& book) {
        push(session, metrics_message(book, account));
        push(session, positions_message(book, account));
        push(session, orders_message(book, account));
        push_changes(book);
    });
}

// Always builds the complete list of the account's orders, not a difference. When a recorder is
// set, it notes the same list that goes into the message.
std::string Platform::orders_message(const Book& book, const std::string& account) const {
    wire::Json orders = wire::Json::array();
    const auto listed = book.orders(account);
    for (const auto& o : listed) orders.push_back(wire::order(o, chain_offset_));
    if (options_.record) options_.record->note(listed);
    return wire::envelope("ORDERS", account, orders);
}

std::string Platform::positions_message(const Book& book, const std::string& account) const {
    wire::Json positions = wire::Json::array();
    for (const auto& p : book.positions(account)) {
        // A position whose instrument is not found is still reported, with a margin rate of 0.
        const auto* instrument = book.find_instrument(p.symbol);
        positions.push_back(wire::position(p, instrument ? instrument->margin_rate : 0.0, options_.username));
    }
    return wire::envelope("POSITIONS", account, positions);
}

std::string Platform::metrics_message(const Book& book, const std::string& account) const {
    return wire::envelope("ACCOUNT_METRICS", account, {{"allMetrics", wire::metrics(book.figures(account))}});
}

// A declined locate becomes a status message. Any other state is sent as an array of one, the
// shape open_channel() uses for its list of locates.
std::string Platform::locate_message(const Book& book, const SimLocate& locate) const {
    if (locate.state == LocateState::Declined)
        return wire::envelope("SHORT_LOCATE_STATUS", locate.account, wire::locate_status(locate, "DECLINED"));
    const auto* account = book.find_account(locate.account);
    return wire::envelope("SHORT_LOCATE_ORDER", locate.account,
                          wire::Json::array({wire::locate_order(locate, account ? account->code : "")}));
}

// Takes the book's collected changes and uses them only to decide which messages are due; orders,
// positions and figures are then read from the book as it is now. Call it after changing the book,
// with mutex_ held, since it walks sessions_ and fills outbox_.
void Platform::push_changes(Book& book) {
    const auto changes = book.take_changes();
    if (changes.empty()) return;
    // Volumes are added once, before the loop over sessions; inside it each trade would count once
    // per session. With 500 so far and trades of 100 and 200, every TRADE entry of this batch is
    // built with 800.
    for (const auto& trade : changes.trades) day_volume_[trade.symbol] += trade.size;

    for (const auto& [id, session] : sessions_) {
        if (session.channels.empty()) continue;
        const auto& current = session.current_account;
        // Orders and positions go to the sessions that show the account;
        // figures of every account go to all, so switching shows them at once.
        if (changes.orders.contains(current)) push(session, orders_message(book, current));
        if (changes.positions.contains(current)) push(session, positions_message(book, current));
        // A changed position also calls for new figures. The set merges both sources: figures {A}
        // and positions {A, B} give one metrics message each for A and B.
        std::set<std::string> figures = changes.figures;
        figures.insert(changes.positions.begin(), changes.positions.end());
        for (const auto& account : figures) push(session, metrics_message(book, account));

        wire::Json quotes = wire::Json::array();
        for (const auto& symbol : changes.quotes)
            if (session.symbols.contains(symbol)) quotes.push_back(wire::quote(*book.quote(symbol)));
        if (!quotes.empty()) push(session, wire::envelope("QUOTE", "", quotes));

        wire::Json trades = wire::Json::array();
        for (const auto& t : changes.trades)
            if (session.symbols.contains(t.symbol)) trades.push_back(wire::trade(t, day_volume_[t.symbol]));
        if (!trades.empty()) push(session, wire::envelope("TRADE", "", trades));

        // Locates go to every session with a channel, whichever account it shows.
        for (const auto locate_id : changes.locates)
            if (const auto* locate = book.find_locate(locate_id)) push(session, locate_message(book, *locate));
    }
}

// Sends each connected session a burst for the symbol it subscribed to last. The frames come ready
// made, so they go straight to outbox_ and not through push(), which would frame them again.
void Platform::push_quote_burst(int64_t count, int per_frame) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    for (const auto& [id, session] : sessions_) {
        if (session.channels.empty() || session.last_subscribed.empty()) continue;
        // Keeps only the latest burst. Sessions with the same symbol share its frames, and a
        // repeated call with equal symbol, count and per_frame reuses them, with the time they
        // were built for.
        BuiltBurst& built = last_burst_;
        if (built.symbol != session.last_subscribed || built.count != count || built.per_frame != per_frame)
            built = {session.last_subscribed, count, per_frame,
                     quote_burst_frames(session.last_subscribed, count, per_frame, now)};
        for (const auto& frame : built.frames)
            for (const auto channel : session.channels) outbox_.push_back({channel, frame});
    }
}

void Platform::push_message(const std::string& message) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) push(session, message);
}

// The orders are generated for the push alone and never placed in the book, which only supplies
// the instruments.
void Platform::push_order_day(int64_t count, int per_message) {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    market_->with([&](Book& book) {
        const std::vector<InstrumentSpec>& all = book.instruments();
        // Uses the first 20 instruments at most; a book with 5 gives all 5.
        const std::vector<InstrumentSpec> symbols(all.begin(), all.begin() + std::min<size_t>(all.size(), 20));
        for (const auto& [id, session] : sessions_) {
            if (session.channels.empty() || session.current_account.empty()) continue;
            const auto orders = order_day(session.current_account, symbols, count, next_day_order_id_, now);
            // Moves on by the full count so that sessions do not share ids: from 1000 with a count
            // of 500, the next session starts at 1500.
            next_day_order_id_ += count;
            if (options_.record) options_.record->note(orders);
            for (auto& frame : order_day_frames(orders, session.current_account, per_message))
                for (const auto channel : session.channels) outbox_.push_back({channel, frame});
        }
    });
}

}  // namespace tavrik::sim
