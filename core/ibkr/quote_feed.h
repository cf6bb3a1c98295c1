#pragma once
// The quotes the trader looks at: the active symbol's and the watchlist's,
// one market-data request each, at most as many as the account has market
// data lines. Following another set of symbols cancels the requests of the
// symbols that left it first, and nothing those still deliver reaches the
// event channel afterwards. The quote thread pumps every running request
// into the channel.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/ibkr/tws/client.h"
#include "core/result.h"

namespace tavrik::ibkr {

class QuoteFeed {
public:
    // `market_data_type`: what to ask TWS for (1 to 4), sent once per session
    // before the first request. `max_lines`: the most requests that run at once.
    explicit QuoteFeed(std::int32_t market_data_type, size_t max_lines = 50);

    // Streams the quotes of `symbols` (stocks on SMART in USD; the first
    // `max_lines` of them), cancelling the requests of symbols no longer
    // listed. Requests that still run for a listed symbol are kept.
    Status follow(tws::Client& client, const std::vector<std::string>& symbols);
    Status follow(tws::Client& client, const std::string& symbol) { return follow(client, std::vector{symbol}); }

    // Cancels every running request.
    void stop();

    // Waits up to `wait` for the next message of any running request and
    // sends what it means: a PriceUpdate, the stock's price tick and share
    // step (Instruments, from TWS's tick parameters), or once a Notice with
    // TWS's words when TWS ends a request (a lost session sends none: the stream's
    // channel closing says that). False when the receiver is gone.
    bool pump(const EventSender& events, std::chrono::milliseconds wait);

    // Asks TWS's contract details of each followed symbol not asked yet,
    // once per symbol per session, and sends what it trades in: the order
    // tick (minTick), whole shares. Blocks on TWS: the quote thread calls it.
    // A symbol whose details give a tick no longer takes the tick of its
    // market data (tickReqParams), which can be finer than the order tick.
    // False when the receiver is gone.
    bool describe_followed(tws::Client& client, const EventSender& events, std::chrono::milliseconds wait);

    // Requests again the quotes TWS dropped with all others (error 1101,
    // connectivity restored but data lost), under new ids, for the symbols
    // still followed. The quote thread calls it after pump().
    Status request_lost_again(tws::Client& client);

    // The symbols whose requests run, in the order they are followed.
    std::vector<std::string> running_symbols() const;
    // The first of them; empty when none runs.
    std::string running_symbol() const;

private:
    struct Request {
        std::string symbol;
        tws::Subscription<tws::MarketData> data;
        std::optional<int> data_type;  // as TWS last announced it
        bool live = true;              // false once cancelled: nothing more is sent
    };

    // Starts the request of `symbol`; mutex_ held, none running for it.
    Status start(tws::Client& client, const std::string& symbol);
    void cancel(const std::string& symbol);  // mutex_ held
    // What one message of `request` means; mutex_ held.
    bool deliver(const EventSender& events, const std::shared_ptr<Request>& request, tws::Next<tws::MarketData>& next);

    const std::int32_t market_data_type_;
    const size_t max_lines_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    std::vector<std::string> followed_;  // wanted, in order, at most max_lines_
    std::map<std::string, std::shared_ptr<Request>> running_;
    bool type_sent_ = false;
    std::set<std::string> lost_;  // dropped by TWS, to be requested again
    // Symbols TWS does not know: not asked for again while they stay
    // followed, so that an unknown watchlist symbol costs nothing.
    std::set<std::string> unknown_;
    size_t next_poll_ = 0;        // which request pump() waits on, in turn
    std::set<std::string> described_;  // contract details asked for
    std::set<std::string> order_tick_known_;  // their details gave the order tick
};

}  // namespace tavrik::ibkr
