#pragma once
// What came back for one command: the words the trader is told and what the
// request read from the broker, sent by the order desk's worker to the loop,
// which shows the words and folds the reads in as broker events.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/result.h"
#include "tui/desk/command.h"

namespace tavrik::tui {

struct Answer {
    uint64_t id = 0;   // the desk's number for the command
    Command command;   // as it was decided and sent
    bool accepted = true;   // false when the broker refused or did not answer
    bool outcome_unknown = false;  // the answer was lost: the orders are to be read afresh
    // Accepted, and what became of it comes later as a broker event (a
    // cancel on a back-end that does not wait for the outcome).
    bool reported_later = false;
    // A changed order that goes on under a new id (a back-end that cancels
    // and replaces): the id it now has.
    std::optional<std::string> replaced_by;
    // A changed order that goes on under a new order the broker has not
    // named yet: nothing in line for the old one may be sent (to a guessed id).
    bool successor_unknown = false;
    // The id the broker gave a placed order.
    std::optional<std::string> placed_id;
    // The broker rejected the order it was asked to place (its words name it).
    bool rejected = false;
    std::string text;       // for the footer (or the order form); empty for quiet commands
    // Positions and orders the request read, in the order read (a refresh,
    // a read of the orders).
    std::vector<BrokerEvent> reads;
    // What a symbol search found (its failure is in `text`).
    std::vector<SymbolSuggest> suggestions{};
    // False for the answer of a session that has ended since: its words are
    // still shown, its reads are not folded into the new screen.
    bool current_session = true;
};

// The words for a command's outcome: the broker's text or error as the
// trader reads it. A lost answer (Error::outcome_unknown) says the request
// may have taken effect and that the orders are being read afresh.
// `cancel_reports_outcome`: the back-end's cancel text is the outcome itself
// (otherwise a cancel only says it is under way).
std::string answer_text(const Command& command, const Result<std::string>& outcome, bool cancel_reports_outcome);

}  // namespace tavrik::tui
