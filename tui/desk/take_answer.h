#pragma once
// The loop's side of the order desk: a command handed over, and an answer
// taken in (its reads folded into the state, its words shown).

#include "tui/desk/answer.h"
#include "tui/desk/command.h"

namespace tavrik::tui {

struct App;

// Queues the command on the session's desk (opened for the app's handle
// when it is not yet); false without a handle.
bool submit(App& app, Command command);

// Folds what the request read into the state (orders through the order log
// and the session's orders, as the broker's own reports), leaves the old
// account's orders after an accepted switch, and shows the words: in the
// order form for the form's orders while it is open, else in the footer.
void take_answer(App& app, Answer answer);

// Every answer that has arrived, in order.
void take_answers(App& app);

}  // namespace tavrik::tui
