#pragma once
// The quotes of the symbol the trader looks at. One market-data request runs
// at a time: following another symbol cancels the running request first, and
// nothing it still delivers reaches the event channel afterwards. The quote
// thread of the stream pumps the running request into the channel.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/events.h"
#include "core/ibkr/tws/client.h"
#include "core/result.h"

namespace tavrik::ibkr {

class QuoteFeed {
public:
    // `market_data_type`: what to ask TWS for (1 to 4), sent once per session
    // before the first request.
    explicit QuoteFeed(std::int32_t market_data_type);

    // Starts the quotes of `symbol` (a stock on SMART in USD), cancelling the
    // request of the symbol followed before. A request for the same symbol
    // that still runs is kept.
    Status follow(tws::Client& client, const std::string& symbol);

    // Cancels the running request, if any.
    void stop();

    // Waits up to `wait` for the next message of the running request and
    // sends what it means: a PriceUpdate, the stock's price tick and share
    // step (Instruments, from TWS's tick parameters), or once a Notice with TWS's words
    // when TWS ends the request (a lost session sends none: the stream's
    // channel closing says that). False when the receiver is gone.
    bool pump(const EventSender& events, std::chrono::milliseconds wait);

    // Requests again the quotes TWS dropped with all others (error 1101,
    // connectivity restored but data lost), under a new id, unless another
    // symbol is followed by now. The quote thread calls it after pump().
    Status request_lost_again(tws::Client& client);

    // The symbol whose request runs; empty when none does.
    std::string running_symbol() const;

private:
    // Starts the request of `symbol`; mutex_ held, nothing running.
    Status start(tws::Client& client, const std::string& symbol);

    struct Request {
        std::string symbol;
        tws::Subscription<tws::MarketData> data;
        std::optional<int> data_type;  // as TWS last announced it
    };

    const std::int32_t market_data_type_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    std::shared_ptr<Request> running_;
    std::uint64_t generation_ = 0;  // changes with every start and stop
    bool type_sent_ = false;
    std::optional<std::string> lost_;  // dropped by TWS, to be requested again
};

}  // namespace tavrik::ibkr
