#pragma once
// The apply step: the one place where what a key or a popup decided changes
// the App. Keys and popups decide from what they are shown and hand the
// decision here; only this step submits commands to the order desk.

#include "tui/decision.h"

namespace tavrik::tui {

struct App;

// The words to the footer, the commands to the desk (`first`, then `command`).
void apply(App& app, Decision decision);

}  // namespace tavrik::tui
