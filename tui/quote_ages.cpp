/*
 * Keeps when each symbol's quote last arrived and derives its age from the app's clock, for
 * display and for refusing a stale price. A symbol with no recorded arrival has no age, so nothing
 * is shown or refused for it.
 */
#include "tui/quote_ages.h"

#include <algorithm>

#include <fmt/format.h>

#include "tui/app.h"

namespace tavrik::tui {

void QuoteAges::start_session(const std::unordered_map<std::string, PriceQuote>& quotes, TimePoint at) {
    arrived_.clear();
    for (const auto& [symbol, quote] : quotes) arrived_[symbol] = at;
}

std::optional<int64_t> QuoteAges::age_s(const std::string& symbol, TimePoint now) const {
    const auto it = arrived_.find(symbol);
    if (it == arrived_.end()) return std::nullopt;
    // A clock that steps back makes a quote new, never negative in age.
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count());
}

std::optional<int64_t> shown_quote_age_s(const App& app, const std::string& symbol) {
    const std::optional<int64_t> age = app.market.quote_ages.age_s(symbol, app.clock());
    // Ages are cut to whole seconds: 5.9 s counts as 5 and stays hidden, 6 s shows.
    if (!age || *age <= kQuoteAgeShownAfterS) return std::nullopt;
    return age;
}

std::optional<std::string> stale_quote_refusal(const App& app, const std::string& symbol) {
    const uint64_t limit = app.config.account.quote_age_limit_s();
    if (limit == 0) return std::nullopt;
    const std::optional<int64_t> age = app.market.quote_ages.age_s(symbol, app.clock());
    // An age equal to the limit still passes. A negative age would turn huge in the cast, but
    // age_s stops at 0.
    if (!age || uint64_t(*age) <= limit) return std::nullopt;
    return fmt::format("Quote for {} is {} s old — press r or wait for a fresh one", symbol, *age);
}

}  // namespace tavrik::tui
