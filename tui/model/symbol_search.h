#pragma once
// The rules of the symbol search as the trader types: when the broker is
// asked (at most once per kSearchGap of typing, the text as it is then),
// which answer counts (the newest request's; an older one that arrives late
// is dropped), when the wait becomes "no answer", what ↑/↓ choose and what
// the list says besides its rows. Pure: the caller sends the request through
// the order desk and hands the answer back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "tui/parts/symbol_search_state.h"

namespace tavrik::tui {

inline constexpr size_t kSuggestionRows = 8;
inline constexpr std::chrono::milliseconds kSearchGap{250};
inline constexpr std::chrono::milliseconds kSearchAnswerWait{2000};

struct SearchRequest {
    uint64_t seq = 0;
    std::string query;

    bool operator==(const SearchRequest&) const = default;
};

// The field's text is now `text`: the list opens (or stays open) for it, the
// choice is forgotten; an empty text closes the list.
void search_typed(SymbolSearch& search, std::string_view text);

// Each turn: the request due now, if any (a text not asked for yet, once
// kSearchGap has passed since the last request), numbered and noted as the
// one whose answer counts. Also turns a wait longer than kSearchAnswerWait
// into NoAnswer.
std::optional<SearchRequest> search_due(SymbolSearch& search, SymbolSearch::TimePoint now);

// When search_due has something to do next (a request held back by the gap,
// the end of the wait); absent when nothing is pending.
std::optional<SymbolSearch::TimePoint> search_wake(const SymbolSearch& search);

// The broker's answer to request `seq`; false (and nothing changes) when it
// is not the newest request's, or the list was closed since. A late answer
// of the newest request still counts after NoAnswer.
bool take_suggestions(SymbolSearch& search, uint64_t seq, std::vector<SymbolSuggest> found);
bool take_search_failure(SymbolSearch& search, uint64_t seq, std::string why);

// ↑ (down false) and ↓ move the choice over the rows, wrapping; the first
// press of ↓ chooses the first row, of ↑ the last.
void move_choice(SymbolSearch& search, bool down);

// The chosen row's symbol; absent without a choice (or a row without one).
std::optional<std::string> chosen_symbol(const SymbolSearch& search);

bool search_open(const SymbolSearch& search);

// The list closes (Esc, a choice taken, the field left); what was typed stays
// in the field. An answer still on its way is dropped when it comes.
void close_search(SymbolSearch& search);

// The list's one line besides its rows ("Searching…", "No symbol matches
// \"XY\"", the failure, "No answer to the symbol search within 2 s");
// absent when the rows say it all.
std::optional<std::string> search_status_line(const SymbolSearch& search);

}  // namespace tavrik::tui
