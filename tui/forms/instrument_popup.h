#pragma once
// The details popup ("i"): the active symbol's reference data, asked of the
// broker once per symbol per session (tui/parts/instrument_details.h) and
// drawn by tui/view/instrument_details_view.h. Esc or "i" closes it.

#include <optional>

#include "tui/desk/command.h"
#include "tui/forms/popup.h"

namespace tavrik::tui {

struct App;

// Opens the popup on the active symbol; the request for its details when
// the session has not asked for them yet (the apply step submits it).
// Without a connection or an active symbol the footer says why.
std::optional<Command> open_instrument_details(App& app);

// The answer to a DescribeInstrument: kept for the popup, and the record
// folded into the state's instruments over what the session knew of it.
void take_instrument_answer(App& app, const DescribeInstrument& asked, bool accepted, std::vector<BrokerEvent>& reads,
                            const std::string& failure);

extern const PopupOps kInstrumentPopup;

}  // namespace tavrik::tui
