#pragma once
// Main-screen commands that talk to the broker: refresh, and close the
// selected position or cancel the selected order. Each is decided from what
// the screen shows; the order desk sends it.

#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "core/types.h"
#include "tui/decision.h"
#include "tui/model/exposure.h"
#include "tui/model/selection.h"

namespace tavrik::tui {

struct App;

// "r": positions and orders of the account on screen read afresh (as far as
// the back-end reads them), today's history asked for, the quotes on screen
// (the active symbol's and the watchlist's) asked for again.
Decision decide_refresh(bool connected, const std::optional<std::string>& account, HistoryRange today,
                        std::vector<std::string> quote_symbols);
// The apply step notes the quotes it asks for as the ones asked last.
Decision refresh(const App& app);

// What "x" reads of the screen.
struct SelectionScreen {
    bool connected = false;
    Focus focus = Focus::Positions;
    // The selected items of the two tables themselves (null: none, or gone).
    const Position* position = nullptr;
    const Order* order = nullptr;
    const AppState* state = nullptr;         // quotes, the account on screen
    const AccountConfig* limits = nullptr;   // order-size limits
    ExposureBook book{};                     // what a close must clear first
};
SelectionScreen selection_screen(const App& app);

// "x": closes the selected position or cancels the selected order, by
// focus; the command names the position or order itself, never its row.
Decision decide_close_or_cancel(const SelectionScreen& screen);
Decision close_or_cancel(const App& app);

}  // namespace tavrik::tui
