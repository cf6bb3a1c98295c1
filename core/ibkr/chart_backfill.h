#pragma once
// The chart's start: the day so far of the active symbol, from TWS's
// one-minute bars, asked for once per symbol per session. subscribe_quotes
// names the active symbol (want); the history thread of the stream asks TWS
// (fill), so neither the screen nor the order desk waits for the answer.
// Where the account has no historical data (TWS error 162, 354, ...) the
// chart starts with the session: one Notice says so, once per session.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/ibkr/tws/client.h"

namespace tavrik::ibkr {

class ChartBackfill {
public:
    // The symbol whose day the chart should show; one asked for before in
    // this session is not asked for again.
    void want(const std::string& symbol);

    // Waits up to `wait` for a wanted symbol not asked for yet; nullopt when none.
    std::optional<std::string> next(std::chrono::milliseconds wait);

    // Asks TWS for the day's bars of `symbol` (waiting up to `answer_wait`)
    // and sends them as a PriceHistory, or TWS's refusal as a Notice (the
    // first of the session only; an unknown symbol the quotes report
    // already). False when the receiver is gone.
    bool fill(tws::Client& client, const std::string& symbol, const EventSender& events,
              std::chrono::milliseconds answer_wait);

private:
    std::mutex mutex_;
    std::condition_variable wanted_changed_;
    std::optional<std::string> wanted_;
    std::set<std::string> asked_;
    bool refusal_told_ = false;
};

// The chart's points of one-minute bars: each bar's close at its start
// time (epoch seconds, formatDate 2). A bar whose time or close is no usable
// value is left out and named in `problems`.
std::vector<events::HistoryPoint> history_points(const std::vector<tws::HistoricalBar>& bars,
                                                 std::vector<std::string>& problems);

}  // namespace tavrik::ibkr
