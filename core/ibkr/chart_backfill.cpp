/*
 * Fetches a symbol's price history once per session and sends it as chart points. want() leaves a
 * symbol in a one-place slot, next() takes it out and marks it as asked, and fill() requests the
 * bars, converts them with history_points() and sends the result. The slot, the set of asked
 * symbols and the refusal flag are shared under one mutex, which is not held during the TWS
 * request or the send.
 */
#include "core/ibkr/chart_backfill.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/debug.h"

namespace tavrik::ibkr {
namespace {

// TWS's "no security definition": the quote feed reports the symbol unknown.
constexpr int kUnknownContract = 200;

// Epoch seconds that make a time in milliseconds (years 1970 to 9999).
std::optional<int64_t> epoch_seconds(const std::string& text) {
    int64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character it can't use, so "20240102 09:30" would read as
    // 20240102; requiring the end of the text rejects it.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The upper bound also keeps the later multiplication by 1000 well inside int64_t.
    if (seconds <= 0 || seconds > 253'402'300'799) return std::nullopt;
    return seconds;
}

}  // namespace

std::vector<events::HistoryPoint> history_points(const std::vector<tws::HistoricalBar>& bars,
                                                 std::vector<std::string>& problems) {
    std::vector<events::HistoryPoint> points;
    points.reserve(bars.size());
    for (const tws::HistoricalBar& bar : bars) {
        const std::optional<int64_t> seconds = epoch_seconds(bar.time);
        if (!seconds) {
            problems.push_back(fmt::format("bar time '{}' is not epoch seconds", bar.time));
            continue;
        }
        if (!std::isfinite(bar.close) || bar.close <= 0) {
            problems.push_back(fmt::format("bar at {} has no close price ({})", bar.time, bar.close));
            continue;
        }
        // Out of order bars would draw the line backwards in time.
        if (!points.empty() && *seconds * 1000 <= points.back().time_ms) {
            // Equal times are dropped too, and the comparison is with the last point kept: of bars
            // at 1700000000, 1700000060 and 1700000060, the third is left out.
            problems.push_back(fmt::format("bar at {} is not after the one before", bar.time));
            continue;
        }
        points.push_back(events::HistoryPoint{*seconds * 1000, bar.close});
    }
    return points;
}

void ChartBackfill::want(const std::string& symbol) {
    {
        std::lock_guard lock(mutex_);
        if (symbol.empty() || asked_.count(symbol)) return;
        // Replaces a symbol not yet taken, so after quick switches only the latest one is
        // requested. The replaced one is not in asked_ and can be wanted again.
        wanted_ = symbol;
    }
    wanted_changed_.notify_all();
}

std::optional<std::string> ChartBackfill::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The predicate covers a symbol set before the wait began as well as spurious wakeups.
    wanted_changed_.wait_for(lock, wait, [&] { return wanted_.has_value(); });
    if (!wanted_) return std::nullopt;
    std::string symbol = std::move(*wanted_);
    wanted_.reset();
    // Asked for once, whatever the answer: TWS paces historical requests.
    if (!asked_.insert(symbol).second) return std::nullopt;
    return symbol;
}

bool ChartBackfill::fill(tws::Client& client, const std::string& symbol, const EventSender& events,
                         std::chrono::milliseconds answer_wait) {
    auto answer = client.historical_bars(tws::stock_contract(symbol), tws::HistoricalRequest{}, answer_wait);
    if (!answer) {
        const tws::Error& error = answer.error();
        debug_line("[ibkr] no price history for {}: {}", symbol, error.message);
        // True means that the receiver is still there, not that history was sent.
        if (error.tws_code == kUnknownContract || error.code == tws::ErrorCode::Disconnected) return true;
        {
            // The flag is tested and set under one lock, so just one refusal gets through; the
            // lock is released before sending.
            std::lock_guard lock(mutex_);
            if (refusal_told_) return true;
            refusal_told_ = true;
        }
        return events.send(events::Notice{fmt::format("No price history from TWS ({}); the chart starts now",
                                                      error.message)});
    }
    // history_points() appends to the client's own problems, so both kinds are logged together.
    std::vector<std::string> problems = std::move(answer->problems);
    std::vector<events::HistoryPoint> points = history_points(answer->bars, problems);
    for (const std::string& problem : problems) debug_line("[ibkr] price history of {}: {}", symbol, problem);
    debug_line("[ibkr] price history of {}: {} bars, {} points", symbol, answer->bars.size(), points.size());
    if (points.empty()) return true;
    return events.send(events::PriceHistory{symbol, std::move(points)});
}

}  // namespace tavrik::ibkr
