/*
 * Keeps the streams asked of the session in step with the panes on screen. The toggles only flip
 * switches; follow_market_panes compares the resulting wish with `asked`, the last request, and
 * submits only when they differ. take_market_event files what comes back, and uses `asked` again
 * to tell a current book from a late one.
 */
#include "tui/market_panes.h"

#include "tui/app.h"
#include "tui/debug_log.h"
#include "core/tape_log.h"
#include "tui/desk/take_answer.h"

namespace tavrik::tui {

namespace {

using State = events::MarketFeedState::State;
using Feed = events::MarketFeedState::Feed;

// True means the key was refused and the trader already told, so the caller just returns.
bool refuse_without_symbol(App& app) {
    if (app.screen.active_symbol) return false;
    app.messages.answer("No active symbol — navigate to a position or order first", app.clock(), MessageKind::Refusal);
    return true;
}

// The session that answered for the streams is gone: the next one follows
// nothing until asked, and nothing it said holds any more. The prints stay.
void forget_session(MarketPanes& panes) {
    // With `asked` empty, the next turn that has a session sees open panes as a new wish and
    // submits them again.
    panes.asked = {};
    panes.shown.tape_unsupported = panes.shown.book_unsupported = false;
    panes.book.reset();
    panes.book_disagrees_since.reset();
    panes.tape_states.clear();
    panes.book_states.clear();
}

void take_state(MarketPanes& panes, const events::MarketFeedState& state) {
    debug_log("{} of {}: state {} {}", state.feed == Feed::Tape ? "time & sales" : "level 2", state.symbol,
              int(state.state), state.text);
    // A stream the session has none of is not asked for again, whatever the
    // symbol, and the session follows nothing of it.
    const bool unsupported = state.state == State::Unsupported;
    // An unsupported feed is filed under the empty key, since that state holds for the feed as a
    // whole and not for one symbol.
    const std::string key = unsupported ? std::string() : state.symbol;
    if (state.feed == Feed::Tape) {
        if (unsupported) panes.shown.tape_unsupported = true, panes.asked.tape.clear();
        panes.tape_states[key] = state;
        return;
    }
    if (unsupported) panes.shown.book_unsupported = true, panes.asked.book.clear();
    // Levels from a stream that isn't running would be stale, so they go. The symbol test keeps a
    // late state of the previous symbol from wiping the current book.
    if (state.state != State::Running && panes.book && panes.book->symbol == state.symbol) panes.book.reset();
    panes.book_states[key] = state;
}

}  // namespace

void toggle_tape(App& app) {
    PaneSwitches& shown = app.market_panes.shown;
    // Only opening needs a symbol; a pane already up can be closed without one.
    if (!shown.tape_shown && refuse_without_symbol(app)) return;
    shown.tape_shown = !shown.tape_shown;
    // Closing stops here: the chart that opening switched off stays off, and the focus isn't moved
    // back.
    if (!shown.tape_shown) return;
    // One pane in the orders table's place; its keys go elsewhere meanwhile.
    app.screen.show_chart = false;
    if (app.screen.focus == Focus::Orders) app.screen.focus = Focus::Positions;
}

void toggle_book(App& app) {
    PaneSwitches& shown = app.market_panes.shown;
    if (!shown.book_shown && refuse_without_symbol(app)) return;
    shown.book_shown = !shown.book_shown;
}

void follow_market_panes(App& app) {
    MarketPanes& panes = app.market_panes;
    if (!app.session.handle) {
        forget_session(panes);
        return;
    }
    const MarketWish wanted = wanted_market(panes.shown, app.screen.active_symbol);
    if (wanted != panes.asked) {
        debug_log("market panes follow: tape '{}', book '{}'", wanted.tape, wanted.book);
        // Opening just the tape leaves the book wish unchanged, so the ladder keeps its levels.
        // When the book's symbol changes, the old levels and their disagreement time are dropped
        // at once, before the new book arrives.
        if (wanted.book != panes.asked.book) {
            panes.book.reset();
            panes.book_disagrees_since.reset();
        }
        // One request names both streams, so a change to either sends the other's unchanged symbol
        // along with it.
        submit(app, FollowMarket{wanted.tape, wanted.book});
        // Recorded on submitting, not on an answer; otherwise the same request would go out again
        // on every turn until one came.
        panes.asked = wanted;
    }
    // Without both a book and a quote for its symbol there is nothing to compare, so a
    // disagreement being timed is forgotten.
    const auto quote = panes.book ? app.state.quotes.find(panes.book->symbol) : app.state.quotes.end();
    if (quote == app.state.quotes.end()) {
        panes.book_disagrees_since.reset();
        return;
    }
    note_book_agreement(panes.book_disagrees_since, book_agrees_with_quote(*panes.book, quote->second), app.clock());
}

bool take_market_event(App& app, BrokerEvent& event) {
    MarketPanes& panes = app.market_panes;
    if (auto* tape = std::get_if<events::Tape>(&event)) {
        // Prints are handed over with the bid and ask known as they arrive, or with none when the
        // symbol has no quote. Unlike books, they are kept for whatever symbol they name, followed
        // or not.
        const auto quote = app.state.quotes.find(tape->symbol);
        const PriceQuote* q = quote == app.state.quotes.end() ? nullptr : &quote->second;
        keep_prints(panes.prints[tape->symbol], tape->prints, q ? q->bid : std::nullopt, q ? q->ask : std::nullopt,
                    kTapeKeep);
        return true;
    }
    if (auto* book = std::get_if<events::Book>(&event)) {
        // A book of a symbol no longer followed is late: not drawn.
        if (book->symbol == panes.asked.book) panes.book = std::move(*book);
        // A dropped late book still counts as taken, because the event was of this kind.
        return true;
    }
    if (const auto* state = std::get_if<events::MarketFeedState>(&event)) {
        take_state(panes, *state);
        return true;
    }
    return false;
}

}  // namespace tavrik::tui
