/*
 * Streams the prints and the depth book of one followed symbol each from TWS to the event channel.
 * The follow methods only record the wanted symbol under the mutex and wake the waiting thread;
 * pump compares wanted with running and makes the requests itself. A round settles tape and book
 * first, then drains what both subscriptions hold, then sleeps if nothing was read. A failed send
 * returns false through every helper up to pump, which ends the round at once.
 */
#include "core/ibkr/tape_book_feed.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/tape_log.h"

namespace tavrik::ibkr {
namespace {

using State = events::MarketFeedState::State;
using Feed = events::MarketFeedState::Feed;

// Records read in one round before the batch goes out: a burst is sent in
// pieces rather than held back.
constexpr int kReadsPerRound = 1000;
// Longest sleep of a round with nothing to read: a print waits at most this.
constexpr std::chrono::milliseconds kIdleSlice{20};

bool tell(const EventSender& events, Feed feed, const std::string& symbol, State state, std::string text = {}) {
    return events.send(events::MarketFeedState{feed, symbol, state, std::move(text)});
}

// Tells a rejection by TWS from a stream that ended for another reason: the first is reported and
// remembered, the second ends without a message from here.
bool refused(const tws::Error& error) { return error.code == tws::ErrorCode::Rejected; }

}  // namespace

std::string tape_refusal_text(const std::string& symbol, const tws::Error& error) {
    switch (error.tws_code) {
        case tws::tape_error::kTooMany:
            return "Time & sales refused: TWS allows no more tick-by-tick streams on this account (error 10190)";
        case tws::tape_error::kNoPermission:
            return fmt::format("No time & sales for {}: the account has no market data permission for it "
                               "(TWS error 10189)",
                               symbol);
        // Other codes fall back to TWS's own message, so a refusal with an unfamiliar code still
        // reaches the trader with a reason.
        default:
            return fmt::format("No time & sales for {}: {}", symbol, error.message);
    }
}

std::string book_refusal_text(const std::string& symbol, const tws::Error& error) {
    if (error.tws_code == tws::depth_error::kTooMany) {
        return "Level 2 refused: TWS allows no more market depth books on this account (error 309)";
    }
    return fmt::format("No level 2 for {}: {}", symbol, error.message);
}

std::optional<events::TapePrint> tape_print(const tws::TickByTick& tick) {
    if (tick.tick_type != tws::tick_by_tick::kLast && tick.tick_type != tws::tick_by_tick::kAllLast) return std::nullopt;
    // A tick without a size counts as size 0 and is kept if its price is valid.
    const double size = tick.size.is_set() ? tick.size.to_double() : 0.0;
    // The finite checks are needed beside the comparisons: NaN <= 0 and NaN < 0 are both false, so
    // a NaN would otherwise pass as a trade.
    if (!std::isfinite(tick.price) || tick.price <= 0 || !std::isfinite(size) || size < 0) return std::nullopt;
    events::TapePrint print;
    // Seconds to milliseconds: 1700000000 becomes 1700000000000. Prints within the same second
    // therefore share one time, and their order in the batch is what tells them apart.
    print.time_ms = tick.time * 1000;
    print.price = tick.price;
    print.size = size;
    print.exchange = tick.exchange;
    if (tick.past_limit()) print.flags |= events::TapePrint::kPastLimit;
    if (tick.unreported()) print.flags |= events::TapePrint::kUnreported;
    return print;
}

void TapeBookFeed::follow_tape(const std::string& symbol) {
    {
        std::lock_guard lock(mutex_);
        // Following the same symbol again changes nothing, not even a refusal. Another symbol, or
        // "", has to be followed in between before a refused one is asked for again.
        if (symbol == tape_wanted_) return;
        tape_wanted_ = symbol;
        tape_refused_.clear();
        // Forgetting the told wait makes a symbol that is still paced announce its wait anew after
        // a switch away and back.
        tape_wait_told_.clear();
    }
    // Notified after the lock is released, so the woken pump does not run straight into a mutex
    // still held here.
    changed_.notify_all();
}

void TapeBookFeed::follow_book(const std::string& symbol) {
    {
        std::lock_guard lock(mutex_);
        if (symbol == book_wanted_) return;
        book_wanted_ = symbol;
        book_refused_.clear();
    }
    changed_.notify_all();
}

void TapeBookFeed::stop() {
    std::lock_guard lock(mutex_);
    // The wanted symbols must go along with the subscriptions, or the next pump would find them
    // followed but not running and ask TWS again. The request times stay, so pacing outlives a
    // stop.
    tape_wanted_.clear();
    book_wanted_.clear();
    tape_.reset();  // the subscriptions cancel at TWS as they go
    book_.reset();
}

bool TapeBookFeed::pump(tws::Client& client, const EventSender& events, std::chrono::milliseconds wait) {
    // Held from settling to the wait, which releases it while sleeping. A follow call can thus not
    // slip in between the check and the sleep and have its wake-up lost. An early wake-up does no
    // harm, since the next round looks at everything again.
    std::unique_lock lock(mutex_);
    if (!settle_tape(client, events, Clock::now()) || !settle_book(client, events)) return false;
    bool got = false;
    if (!read_tape(events, got) || !read_book(client, events, got)) return false;
    // While a stream runs its records are polled often; with none, the
    // round only waits for the trader to follow something.
    if (!got) changed_.wait_for(lock, tape_ || book_ ? std::min(wait, kIdleSlice) : wait);
    return true;
}

bool TapeBookFeed::settle_tape(tws::Client& client, const EventSender& events, Clock::time_point now) {
    if (tape_ && tape_->symbol != tape_wanted_) {
        // Copied because the reset destroys the run that owns the string.
        const std::string left = tape_->symbol;
        tape_.reset();
        if (!tell(events, Feed::Tape, left, State::Stopped)) return false;
    }
    const std::string& symbol = tape_wanted_;
    if (tape_ || symbol.empty() || symbol == tape_refused_) return true;
    // Times are kept per symbol and survive a switch: following A, then B, then A within the
    // pacing makes A wait, while B starts at once if it was not asked for lately.
    const auto asked = tape_asked_at_.find(symbol);
    if (asked != tape_asked_at_.end() && now < asked->second + tape_pacing_) {
        // Rounded up, so the count never shows 0 while a wait remains. With 15 s pacing, 4.2 s
        // after the request 10.8 s are left and 11 is said; later rounds stay silent until 10.0 s
        // are left, when 10 is said.
        const auto left = std::chrono::ceil<std::chrono::seconds>(asked->second + tape_pacing_ - now);
        // Said again as each second goes: the words on screen count down
        // rather than keep a wait that has since passed.
        if (tape_wait_told_ == symbol && tape_wait_left_ == left) return true;
        tape_wait_told_ = symbol;
        tape_wait_left_ = left;
        return tell(events, Feed::Tape, symbol, State::Waiting,
                    fmt::format("Time & sales for {} starts in {} s: TWS takes one request per symbol every {} s",
                                symbol, left.count(),
                                std::chrono::ceil<std::chrono::seconds>(tape_pacing_).count()));
    }
    // Noted before the request is made, so a request that fails uses up the pacing as well.
    tape_asked_at_[symbol] = now;
    tape_wait_told_.clear();
    auto data = client.tick_by_tick(tws::stock_contract(symbol));
    if (!data) {
        if (data.error().code == tws::ErrorCode::Disconnected) return true;  // the stream's end says it
        // Remembered before anything is sent; without it every following round would try the
        // symbol again once the pacing allowed.
        tape_refused_ = symbol;
        const std::string text = tape_refusal_text(symbol, data.error());
        return tell(events, Feed::Tape, symbol, State::Refused, text) && events.send(events::Notice{text});
    }
    tape_.emplace(TapeRun{symbol, std::move(*data)});
    debug_line("[ibkr] time & sales of {} asked for", symbol);
    // Running means that the subscription exists; no print need have arrived yet.
    return tell(events, Feed::Tape, symbol, State::Running);
}

bool TapeBookFeed::settle_book(tws::Client& client, const EventSender& events) {
    if (book_ && book_->symbol != book_wanted_) {
        const std::string left = book_->symbol;
        book_.reset();
        if (!tell(events, Feed::Book, left, State::Stopped)) return false;
    }
    if (book_ || book_wanted_.empty() || book_wanted_ == book_refused_) return true;
    return start_book(client, events, book_wanted_);
}

bool TapeBookFeed::start_book(tws::Client& client, const EventSender& events, const std::string& symbol) {
    auto data = client.market_depth(tws::stock_contract(symbol), static_cast<std::int32_t>(kBookRows), true);
    if (!data) {
        // Nothing is marked as refused here, so the symbol stays wanted and a later round may ask
        // again.
        if (data.error().code == tws::ErrorCode::Disconnected) return true;
        book_refused_ = symbol;
        const std::string text = book_refusal_text(symbol, data.error());
        return tell(events, Feed::Book, symbol, State::Refused, text) && events.send(events::Notice{text});
    }
    // Each subscription starts with an empty book, so no rows of an earlier one mix with its
    // updates.
    book_.emplace(BookRun{symbol, std::move(*data), DepthBook{}});
    debug_line("[ibkr] level 2 of {} asked for", symbol);
    return tell(events, Feed::Book, symbol, State::Running);
}

bool TapeBookFeed::read_tape(const EventSender& events, bool& got) {
    if (!tape_) return true;
    events::Tape batch{tape_->symbol, {}};
    for (int i = 0; i < kReadsPerRound; ++i) {
        tws::Next<tws::TapeData> next = tape_->data.try_next();
        if (next.is_nothing_yet()) break;
        // Set for notices and dropped ticks too, so pump goes straight into another round while
        // records keep coming.
        got = true;
        if (next.is_finished()) {
            const std::string symbol = tape_->symbol;
            const bool failed = next.is_failed() && refused(next.error());
            const std::string text = failed ? tape_refusal_text(symbol, next.error()) : std::string{};
            tape_.reset();
            // Prints read before the end go out first, so the receiver gets them ahead of the
            // refusal.
            if (!batch.prints.empty() && !events.send(std::move(batch))) return false;
            if (!failed) return true;  // the session ended: the stream's end says it
            tape_refused_ = symbol;
            always_line("[ibkr] time & sales of {} ended: {}", symbol, next.error().message);
            return tell(events, Feed::Tape, symbol, State::Refused, text) && events.send(events::Notice{text});
        }
        if (const auto* notice = std::get_if<tws::Notice>(&next.value())) {
            debug_line("[ibkr] time & sales of {}: TWS {} {}", tape_->symbol, notice->code, notice->message);
            continue;
        }
        if (auto print = tape_print(std::get<tws::TickByTick>(next.value()))) batch.prints.push_back(std::move(*print));
    }
    // Drops from the front, the oldest prints: three over the limit means the first three go.
    if (batch.prints.size() > kTapeKeep) {
        batch.prints.erase(batch.prints.begin(), batch.prints.end() - static_cast<std::ptrdiff_t>(kTapeKeep));
    }
    // A round that read only notices or dropped ticks sends nothing and still counts as success.
    return batch.prints.empty() || events.send(std::move(batch));
}

// Applies a whole burst of updates to the book and sends one ladder at the end, so fifty row
// changes in a round make one Book event.
bool TapeBookFeed::read_book(tws::Client& client, const EventSender& events, bool& got) {
    if (!book_) return true;
    bool changed = false;
    // The book is tested on each pass because a halt replaces it inside the loop, and the new
    // request may leave none.
    for (int i = 0; i < kReadsPerRound && book_; ++i) {
        tws::Next<tws::DepthData> next = book_->data.try_next();
        if (next.is_nothing_yet()) break;
        got = true;
        if (next.is_finished()) {
            const std::string symbol = book_->symbol;
            const bool failed = next.is_failed() && refused(next.error());
            // Row changes applied earlier in this round go with the book and are not sent.
            book_.reset();
            if (!failed) return true;
            book_refused_ = symbol;
            always_line("[ibkr] level 2 of {} ended: {}", symbol, next.error().message);
            const std::string text = book_refusal_text(symbol, next.error());
            return tell(events, Feed::Book, symbol, State::Refused, text) && events.send(events::Notice{text});
        }
        if (const auto* update = std::get_if<tws::DepthUpdate>(&next.value())) {
            // Only an applied update marks the ladder for sending; a skipped one leaves the book
            // as it was.
            if (book_->book.apply(*update)) changed = true;
            else debug_line("[ibkr] level 2 of {}: row update skipped (row {} of side {})", book_->symbol,
                            update->position, update->side);
            continue;
        }
        const tws::Notice& notice = std::get<tws::Notice>(next.value());
        if (notice.code == tws::depth_error::kReset) {
            book_->book.clear();
            changed = true;
        } else if (notice.code == tws::depth_error::kHalted) {
            // Only a new request brings the book back.
            const std::string symbol = book_->symbol;
            always_line("[ibkr] level 2 of {} halted by TWS; asking again", symbol);
            // The old subscription is released before the new request, so the two do not overlap.
            book_.reset();
            // An empty ladder goes out at once, so the halted levels do not stay on screen until
            // the new book fills.
            if (!events.send(events::Book{symbol, {}, {}})) return false;
            if (!start_book(client, events, symbol)) return false;
            // Earlier changes belonged to the book just dropped. The loop goes on with the new
            // subscription, and its first applied update sets this again.
            changed = false;
        } else {
            debug_line("[ibkr] level 2 of {}: TWS {} {}", book_->symbol, notice.code, notice.message);
        }
    }
    if (!changed || !book_) return true;
    return events.send(book_->book.ladder(book_->symbol));
}

}  // namespace tavrik::ibkr
