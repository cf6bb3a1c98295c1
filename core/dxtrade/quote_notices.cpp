/*
 * Compares the symbols asked for with those the platform lists in its answer, and queues a notice
 * for each one found unknown. QuoteNotices keeps a lasting set of unknown symbols beside a queue
 * that take() empties; one mutex guards both, so posting and collecting may happen on different
 * threads.
 */
#include "core/dxtrade/quote_notices.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json.h"

namespace tavrik::dxtrade {

std::optional<std::vector<std::string>> unknown_quote_symbols(const std::vector<std::string>& asked,
                                                              std::string_view answer) {
    const Result<Json> parsed = parse_json(answer);  // a key given twice is no answer
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const Json& document = *parsed;
    const auto listed = document.find("symbols");
    if (listed == document.end() || !listed->is_array()) return std::nullopt;
    std::set<std::string> followed;
    for (const auto& symbol : *listed) {
        // A single entry that is not a string voids the whole answer, since skipping it could make
        // a followed symbol look unknown.
        if (!symbol.is_string()) return std::nullopt;
        followed.insert(symbol.get<std::string>());
    }
    std::vector<std::string> unknown;
    for (const std::string& symbol : asked) {
        // The second test reports a symbol asked for twice only once, at its first place.
        if (!followed.count(symbol) && std::find(unknown.begin(), unknown.end(), symbol) == unknown.end()) {
            unknown.push_back(symbol);
        }
    }
    return unknown;
}

events::Notice unknown_symbol_notice(const std::string& symbol) {
    return events::Notice{fmt::format("No quotes for {}: the platform does not know the symbol", symbol), symbol};
}

void QuoteNotices::unknown(const std::string& symbol) {
    std::lock_guard lock(mutex_);
    // insert() reports true only for a new symbol, so repeated calls queue nothing more.
    if (unknown_.insert(symbol).second) waiting_.push_back(unknown_symbol_notice(symbol));
}

bool QuoteNotices::is_unknown(const std::string& symbol) const {
    std::lock_guard lock(mutex_);
    return unknown_.count(symbol) > 0;
}

std::vector<events::Notice> QuoteNotices::take() {
    std::lock_guard lock(mutex_);
    // Empties the queue but not `unknown_`, so a notice already taken is not posted again.
    return std::exchange(waiting_, {});
}

}  // namespace tavrik::dxtrade
