#pragma once
// The event loop of the front-end: each turn takes in a connect result and
// broker events, keeps the session's orders and the selections consistent,
// follows the selected symbol, draws the screen and hands one key press to
// the handler of the current mode.

#include <chrono>

#include "core/result.h"
#include "tui/app.h"
#include "tui/terminal/key.h"
#include "tui/terminal/terminal.h"

namespace tavrik::tui {

// Shortest time between two frames drawn for broker events (keys redraw
// at once): 50 frames a second at most while a burst of quotes comes in.
inline constexpr std::chrono::milliseconds kFrameGap{20};

// Longest wait at quit for the answer to a request in flight.
inline constexpr std::chrono::milliseconds kQuitWait{2000};

// Runs until the user quits (success) or the terminal fails (its error).
// At quit, a request still in flight gets kQuitWait to be answered; what
// stayed unknown is left in app.session.exit_notes for standard error.
Status run_tui(App& app, ui::Terminal& terminal);

// One turn of run_tui: take in what arrived, draw into `frame` (kept
// between turns), wait for a key or broker events and hand a key on. True
// when the user asked to quit (the caller disconnects).
Result<bool> run_turn(App& app, ui::Terminal& terminal, ui::Buffer& frame);

// Everything of one turn before drawing: connect result, events, session
// orders, selections, active symbol.
void process_turn(App& app);

// Hands one key press to the current mode's handler; true when the user
// asked to quit.
bool handle_key(App& app, const ui::KeyEvent& key);

}  // namespace tavrik::tui
