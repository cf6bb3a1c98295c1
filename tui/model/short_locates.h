#pragma once
// The rules of the short-locate window ("L", DXtrade): how a locate reads
// (its offer and the time left before the offer lapses, counted from the
// offer's expiry time), which locate an accept or decline may act on, and
// what a typed quantity may ask for. A locate is always named by its id,
// never by its place in the list.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

using TimePoint = std::chrono::system_clock::time_point;

// Whole seconds left before the offer lapses (0 once it has); absent
// without an offer or an expiry time that reads.
std::optional<int64_t> offer_seconds_left(const ShortLocateRequest& locate, TimePoint now);

// A quoted offer whose time has run out: it can no longer be accepted,
// whatever the platform has reported yet.
bool offer_lapsed(const ShortLocateRequest& locate, TimePoint now);

// "0.03", "0.0826": a price per share, two to four decimals.
std::string per_share_text(double price);

// "Locate 6001 TSLA ×100: offer 0.03/share, 3.00 total, expires in 58 s";
// "…: pending", "…: accepted", "…: declined", "…: expired",
// "…: refused by the platform".
std::string locate_text(const ShortLocateRequest& locate, TimePoint now);

// The session's locates as the window lists them: newest first.
std::vector<const ShortLocateRequest*> listed_locates(const std::vector<ShortLocateRequest>& locates);
const ShortLocateRequest* find_locate(const std::vector<ShortLocateRequest>& locates, const std::string& id);

// Why the selected locate's offer cannot be accepted (none selected, no
// offer, the offer lapsed); absent when it can.
std::optional<std::string> why_not_accept(const ShortLocateRequest* selected, TimePoint now);
// Why the selected locate's offer cannot be declined (none selected, no offer).
std::optional<std::string> why_not_decline(const ShortLocateRequest* selected);

// The typed quantity as a whole number of shares above zero, else why not.
struct LocateQuantity {
    int64_t shares = 0;
    std::string problem;  // empty when the quantity may be asked for
};
LocateQuantity locate_quantity(const std::string& typed);

}  // namespace tavrik::tui
