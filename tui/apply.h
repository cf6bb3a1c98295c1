#pragma once
// The apply step: the one place where what a key or a popup decided changes
// the App beyond the key's own screen state. Keys and popups decide from
// what they are shown and hand the decision here; only this step submits
// commands to the order desk, opens a popup another part asked for, and
// starts or ends the connection.

#include "tui/decision.h"
#include "tui/intent.h"

namespace tavrik::tui {

struct App;

// The words to the footer, the commands to the desk (`first`, then `command`).
void apply(App& app, Decision decision);

// Carries out the intent; nothing for std::monostate and Quit (the loop
// ends on Quit).
void apply(App& app, Intent intent);

}  // namespace tavrik::tui
