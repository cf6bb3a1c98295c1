#pragma once
// The symbol search of the field being typed in (the order form's Symbol
// field, the / prompt): what was typed, what was last asked of the broker
// under which number, and the suggestions of the newest answer. Only one
// field types at a time, so App holds one. The rules that change it are in
// tui/model/symbol_search.h.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

struct SymbolSearch {
    using TimePoint = std::chrono::system_clock::time_point;

    // What the list says besides its rows.
    enum class Status { Closed, Waiting, Listed, NoMatch, Failed, NoAnswer };

    Status status = Status::Closed;
    std::string typed;         // the field's text the list is for
    bool asked_for_typed = false;  // `typed` has been asked for (or is empty)
    std::optional<TimePoint> last_sent_at;  // the throttle's reference
    uint64_t next_seq = 1;
    // The number of the newest request; an answer with another number is
    // older and is dropped.
    uint64_t awaited_seq = 0;
    std::string awaited_query;
    std::optional<TimePoint> awaited_since;  // absent once answered
    std::vector<SymbolSuggest> suggestions;  // at most kSuggestionRows
    std::optional<size_t> choice;            // the row ↑/↓ chose
    std::string failure;                     // the broker's words for a failed search
    // The / prompt's field (the order form keeps its own symbol).
    std::string prompt_text;

    bool operator==(const SymbolSearch&) const = default;
};

}  // namespace tavrik::tui
