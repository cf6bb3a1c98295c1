#pragma once
// Which symbols of a quote subscription the platform does not know, and the
// footer notices that say so. The market-data subscription is answered with
// the symbols the session now follows; a symbol asked for and not listed is
// unknown to the platform. The handle (the order desk's thread) posts one
// notice per unknown symbol and session; the push read thread, which owns
// the event channel, sends them on with the next thing it reads.

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"

namespace tavrik::dxtrade {

// The symbols of `asked` the answer `{"symbols": [...]}` does not list;
// nullopt when the answer is not of that shape (then nothing is known).
std::optional<std::vector<std::string>> unknown_quote_symbols(const std::vector<std::string>& asked,
                                                              std::string_view answer);

// The words of the notice for a symbol the platform does not know.
events::Notice unknown_symbol_notice(const std::string& symbol);

class QuoteNotices {
public:
    // Posts the notice of `symbol` unless it was posted before.
    void unknown(const std::string& symbol);
    // Whether `symbol` was found unknown in this session (not asked for again).
    bool is_unknown(const std::string& symbol) const;
    // The notices posted since the last call, oldest first.
    std::vector<events::Notice> take();

private:
    mutable std::mutex mutex_;
    std::set<std::string> unknown_;
    std::vector<events::Notice> waiting_;
};

}  // namespace tavrik::dxtrade
