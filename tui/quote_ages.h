#pragma once
// When each symbol's quote last arrived, by the front-end's own clock. A
// stream can stay alive while one symbol goes silent; the quote line then
// shows the quote's age, and a hotkey that would price an order from it
// refuses once it is older than the configured limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/types.h"

namespace tavrik::tui {

struct App;

class QuoteAges {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    void arrived(const std::string& symbol, TimePoint at) { arrived_[symbol] = at; }
    // Quotes that came with a new session's first state were not seen
    // arriving: they count from `at`.
    void start_session(const std::unordered_map<std::string, PriceQuote>& quotes, TimePoint at);
    // Whole seconds since the quote arrived; absent when it never did.
    std::optional<int64_t> age_s(const std::string& symbol, TimePoint now) const;

private:
    std::unordered_map<std::string, TimePoint> arrived_;
};

// A quote quiet for longer than this shows its age on the quote line.
constexpr int64_t kQuoteAgeShownAfterS = 5;

// The age to show next to the quote of `symbol`, when it has gone quiet.
std::optional<int64_t> shown_quote_age_s(const App& app, const std::string& symbol);

// The refusal text when the quote of `symbol` is older than max_quote_age_s
// (0 turns the check off), or nothing.
std::optional<std::string> stale_quote_refusal(const App& app, const std::string& symbol);

}  // namespace tavrik::tui
