#pragma once
// The tape (time & sales) and the book (level 2) of one symbol each, as the
// trader follows them: follow_tape / follow_book name the symbol (empty:
// stop), and the tape thread of the stream (pump) asks TWS, reads what
// arrives and sends it on — a Tape batch of the prints since the last one,
// a Book of the levels after the latest updates — so neither the screen nor
// the order desk waits on TWS.
//
// TWS takes one tick-by-tick request per instrument per 15 s: a symbol
// asked for again sooner waits (MarketFeedState Waiting, with the seconds
// left, said again each second) and is asked for by itself when allowed. A book TWS halts (316) is
// asked for again at once; one it resets (317) is emptied. A refusal (no
// permission, too many streams) is said in plain words once and not asked
// again until the symbol is followed anew.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/events.h"
#include "core/ibkr/depth_book.h"
#include "core/ibkr/tws/client.h"

namespace tavrik::ibkr {

inline constexpr std::chrono::milliseconds kTapePacing{15'000};

class TapeBookFeed {
public:
    using Clock = std::chrono::steady_clock;

    explicit TapeBookFeed(std::chrono::milliseconds tape_pacing = kTapePacing) : tape_pacing_(tape_pacing) {}

    // The symbol whose tape / book to stream; "" stops it. Never blocks on TWS.
    void follow_tape(const std::string& symbol);
    void follow_book(const std::string& symbol);

    // One round of the tape thread: starts and stops requests as followed,
    // sends what arrived, and waits up to `wait` when nothing did. False
    // when the receiver is gone.
    bool pump(tws::Client& client, const EventSender& events, std::chrono::milliseconds wait);

    // Cancels both requests (at disconnect, while the session is open).
    void stop();

private:
    struct TapeRun {
        std::string symbol;
        tws::Subscription<tws::TapeData> data;
    };
    struct BookRun {
        std::string symbol;
        tws::Subscription<tws::DepthData> data;
        DepthBook book;
    };

    // mutex_ held for all of these; each returns false when the receiver is gone.
    bool settle_tape(tws::Client& client, const EventSender& events, Clock::time_point now);
    bool settle_book(tws::Client& client, const EventSender& events);
    bool read_tape(const EventSender& events, bool& got);
    bool read_book(tws::Client& client, const EventSender& events, bool& got);
    bool start_book(tws::Client& client, const EventSender& events, const std::string& symbol);

    const std::chrono::milliseconds tape_pacing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string tape_wanted_;
    std::string book_wanted_;
    std::optional<TapeRun> tape_;
    std::optional<BookRun> book_;
    std::map<std::string, Clock::time_point> tape_asked_at_;  // TWS's pacing, per symbol
    std::string tape_refused_;   // refused: not asked again while followed
    std::string book_refused_;
    std::string tape_wait_told_;  // its wait was said
    std::chrono::seconds tape_wait_left_{0};  // with this many seconds left
};

// The trader's words for TWS's refusal of a tape or a book of `symbol`.
std::string tape_refusal_text(const std::string& symbol, const tws::Error& error);
std::string book_refusal_text(const std::string& symbol, const tws::Error& error);

// A print as the tape shows it; nullopt for TWS's halt and resume markers
// (price 0, size 0), which are no trades.
std::optional<events::TapePrint> tape_print(const tws::TickByTick& tick);

}  // namespace tavrik::ibkr
