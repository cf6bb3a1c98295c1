#include "tui/model/watchlist.h"

#include <algorithm>
#include <cmath>

namespace tavrik::tui {

std::vector<std::string> wanted_quotes(const std::optional<std::string>& first, const std::vector<std::string>& held,
                                       const std::vector<std::string>& watchlist) {
    std::vector<std::string> wanted;
    wanted.reserve(held.size() + watchlist.size() + 1);
    const auto add = [&](const std::string& symbol) {
        if (!symbol.empty() && std::find(wanted.begin(), wanted.end(), symbol) == wanted.end()) wanted.push_back(symbol);
    };
    if (first) add(*first);
    for (const std::string& symbol : held) add(symbol);
    for (const std::string& symbol : watchlist) add(symbol);
    return wanted;
}

bool add_watch_symbol(std::vector<std::string>& watchlist, const std::string& symbol) {
    if (symbol.empty() || std::find(watchlist.begin(), watchlist.end(), symbol) != watchlist.end()) return false;
    watchlist.push_back(symbol);
    return true;
}

bool remove_watch_row(std::vector<std::string>& watchlist, size_t index) {
    if (index >= watchlist.size()) return false;
    watchlist.erase(watchlist.begin() + std::ptrdiff_t(index));
    return true;
}

std::optional<double> change_percent(std::optional<double> first, std::optional<double> now) {
    if (!first || !now || *first == 0 || !std::isfinite(*first) || !std::isfinite(*now)) return std::nullopt;
    return (*now - *first) / std::fabs(*first) * 100.0;
}

}  // namespace tavrik::tui
