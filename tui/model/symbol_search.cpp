/*
 * Drives a symbol search as a small state machine over one SymbolSearch that every function
 * shares. Typing marks the text as not yet asked for; search_due, called with the time, hands out
 * the request to send, and search_wake tells when that call is next worth making. Answers and
 * failures come back with the request's number and count only if it is the latest one sent.
 * Sending is left to the caller.
 */
#include "tui/model/symbol_search.h"

#include <fmt/format.h>

namespace tavrik::tui {

namespace {

using Status = SymbolSearch::Status;

bool answers_newest(const SymbolSearch& search, uint64_t seq) {
    // The number 0 stands for no request awaited, so it never matches an answer.
    return search.status != Status::Closed && search.awaited_seq != 0 && seq == search.awaited_seq;
}

}  // namespace

void search_typed(SymbolSearch& search, std::string_view text) {
    if (text.empty()) {
        close_search(search);
        search.typed.clear();
        return;
    }
    // The same text again while the search is open must not trigger a second request; after a
    // close it does start a new search.
    if (search.status != Status::Closed && text == search.typed) return;
    search.typed = std::string(text);
    search.asked_for_typed = false;
    // The old rows remain visible, but a choice made among them must not carry over to the new
    // text.
    search.choice.reset();
    // The rows of the last answer stay while the new one is awaited: the
    // list does not blink at every letter.
    search.status = Status::Waiting;
}

std::optional<SearchRequest> search_due(SymbolSearch& search, SymbolSearch::TimePoint now) {
    if (search.status == Status::Waiting && search.asked_for_typed && search.awaited_since &&
        now - *search.awaited_since >= kSearchAnswerWait) {
        // The awaited number is kept, so an answer that comes late is still taken and replaces
        // this state.
        search.status = Status::NoAnswer;
    }
    if (search.status == Status::Closed || search.asked_for_typed || search.typed.empty()) return std::nullopt;
    // Letters typed within the gap are gathered into one request, which carries the text as it
    // stands when the gap ends.
    if (search.last_sent_at && now - *search.last_sent_at < kSearchGap) return std::nullopt;
    SearchRequest request{search.next_seq++, search.typed};
    search.asked_for_typed = true;
    search.last_sent_at = now;
    // From here on, answers to earlier requests are refused.
    search.awaited_seq = request.seq;
    search.awaited_query = request.query;
    search.awaited_since = now;
    return request;
}

std::optional<SymbolSearch::TimePoint> search_wake(const SymbolSearch& search) {
    if (search.status == Status::Closed) return std::nullopt;
    if (!search.asked_for_typed) {
        // With nothing sent before, the clock's epoch is returned: a time long past, meaning at
        // once.
        return search.last_sent_at ? *search.last_sent_at + kSearchGap : SymbolSearch::TimePoint{};
    }
    if (search.status == Status::Waiting && search.awaited_since) return *search.awaited_since + kSearchAnswerWait;
    return std::nullopt;
}

bool take_suggestions(SymbolSearch& search, uint64_t seq, std::vector<SymbolSuggest> found) {
    if (!answers_newest(search, seq)) return false;
    if (found.size() > kSuggestionRows) found.resize(kSuggestionRows);
    search.suggestions = std::move(found);
    // The choice is an index into the list just replaced, so it would point at an unrelated row.
    search.choice.reset();
    search.failure.clear();
    search.awaited_since.reset();
    // A text typed after the request still waits for its own answer.
    if (!search.asked_for_typed) return true;
    search.status = search.suggestions.empty() ? Status::NoMatch : Status::Listed;
    return true;
}

bool take_search_failure(SymbolSearch& search, uint64_t seq, std::string why) {
    if (!answers_newest(search, seq)) return false;
    // The broker's own time-out after the screen's says nothing new.
    if (search.status == Status::NoAnswer) return true;
    search.suggestions.clear();
    search.choice.reset();
    search.failure = std::move(why);
    search.awaited_since.reset();
    // When newer text is waiting to be asked for, the state stays Waiting and this failure is not
    // shown.
    if (search.asked_for_typed) search.status = Status::Failed;
    return true;
}

void move_choice(SymbolSearch& search, bool down) {
    const size_t rows = search.suggestions.size();
    if (search.status == Status::Closed || rows == 0) return;
    // With 5 rows and no choice yet, Down picks row 0 and Up row 4. Further up, the row count is
    // added before subtracting 1, so the unsigned index wraps from 0 to 4 without underflow.
    if (!search.choice) search.choice = down ? 0 : rows - 1;
    else if (down) search.choice = (*search.choice + 1) % rows;
    else search.choice = (*search.choice + rows - 1) % rows;
}

std::optional<std::string> chosen_symbol(const SymbolSearch& search) {
    if (search.status == Status::Closed || !search.choice || *search.choice >= search.suggestions.size()) {
        return std::nullopt;
    }
    const std::optional<std::string>& symbol = search.suggestions[*search.choice].symbol;
    if (!symbol || symbol->empty()) return std::nullopt;
    return symbol;
}

bool search_open(const SymbolSearch& search) { return search.status != Status::Closed; }

void close_search(SymbolSearch& search) {
    // Starts from a default state and carries over three fields. The counter must go on, or a late
    // answer from before the close could match a new request's number; the last send time keeps
    // the gap in force when the search is reopened at once.
    SymbolSearch closed;
    closed.typed = search.typed;
    closed.next_seq = search.next_seq;
    closed.last_sent_at = search.last_sent_at;
    search = std::move(closed);
}

std::optional<std::string> search_status_line(const SymbolSearch& search) {
    switch (search.status) {
        case Status::Closed:
        case Status::Listed: return std::nullopt;
        case Status::Waiting: return std::string("Searching…");
        // Names the text that was asked for, which is what the empty answer belongs to.
        case Status::NoMatch: return fmt::format("No symbol matches \"{}\"", search.awaited_query);
        case Status::Failed:
            // A reason that already starts with the prefix is shown as it is, so the words do not
            // appear twice.
            return search.failure.rfind("Symbol search failed", 0) == 0 ? search.failure
                                                                          : "Symbol search failed: " + search.failure;
        case Status::NoAnswer:
            return fmt::format("No answer to the symbol search within {} s",
                               std::chrono::duration_cast<std::chrono::seconds>(kSearchAnswerWait).count());
    }
    return std::nullopt;
}

}  // namespace tavrik::tui
