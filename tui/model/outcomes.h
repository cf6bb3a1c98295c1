#pragma once
// Requests whose outcome the broker reports later, through its events — an
// account switch, a cancel on a back-end that does not wait for the answer:
// the footer says what became of each when the report comes, or that none
// came in time, so that "Switching to …" or "Cancelling …" is never the
// last word.

#include <chrono>
#include <optional>
#include <string>

#include "core/types.h"

namespace tavrik::tui {

// How long the broker's report of a switch or a cancel is waited for.
inline constexpr std::chrono::seconds kOutcomeWait{10};

struct AwaitedOutcome {
    enum class Kind { Switch, Cancel };
    Kind kind = Kind::Cancel;
    std::string id;  // the account switched to, or the key of the order being cancelled
    std::chrono::system_clock::time_point deadline;
};

// What the footer says of `awaited` now: its outcome once the broker has
// reported it (for a switch the current account, for a cancel the order's
// newest version, null when it is not listed), or that no report came when
// `now` is past the deadline; absent while it is still awaited.
std::optional<std::string> outcome_text(const AwaitedOutcome& awaited, const std::optional<std::string>& current_account,
                                        const Order* order, std::chrono::system_clock::time_point now);

}  // namespace tavrik::tui
