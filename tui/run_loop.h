#pragma once
// The event loop of the front-end: each turn takes in a connect result and
// broker events, keeps the session's orders and the selections consistent,
// follows the selected symbol, draws the screen and hands one key press to
// the handler of the current mode.

#include "core/result.h"
#include "tui/app.h"
#include "tui/terminal/key.h"
#include "tui/terminal/terminal.h"

namespace tavrik::tui {

// Runs until the user quits (success) or the terminal fails (its error).
Status run_tui(App& app, ui::Terminal& terminal);

// Everything of one turn before drawing: connect result, events, session
// orders, selections, active symbol.
void process_turn(App& app);

// Hands one key press to the current mode's handler; true when the user
// asked to quit.
bool handle_key(App& app, const ui::KeyEvent& key);

}  // namespace tavrik::tui
