#pragma once
// The order-entry form: symbol, quantity and price typed in, side, order type
// and time in force toggled, Enter sends. It stays open after sending.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/broker.h"
#include "core/config.h"
#include "core/state.h"
#include "tui/decision.h"
#include "tui/key_help.h"
#include "tui/model/exposure.h"
#include "tui/parts/order_entry_state.h"

#include "tui/forms/popup.h"
#include "tui/terminal/key.h"
#include "tui/widgets/buffer.h"

namespace tavrik::tui {

struct App;

// Enter in the form: the order as the form shows it, or the message saying
// what is missing or refused (for the form's message line). Reads only the
// form, the quotes (to value a market order) and the order-size limits.
// While the daily loss lock holds (`loss_lock`: the limit it holds at) an
// order that opens or adds to the symbol's exposure (its position, working
// orders and the desk's commands, `book`) is refused, and so is a change
// that keeps or adds what its order opens. A new order goes CLOSING for
// what it closes of the position, net of what the exposure's orders of its
// side already close, else OPENING; one that would do both is refused where
// the back-end keeps positions by effect (`positions_by_effect`).
Decision decide_form_order(const OrderEntry& form, bool connected, const AppState& state,
                           const AccountConfig& limits, std::optional<double> loss_lock = std::nullopt,
                           const ExposureBook& book = {}, bool positions_by_effect = false);

// "b" / "s" on the main screen.
void open_order_entry(App& app, bool sell);
// "e" on a working order: the form filled from the order (price and
// quantity editable).
void open_order_entry_for_change(App& app, const OrderChange& order);
// Flips the choice of the focused side or time-in-force field, or moves
// the type on by `step` (−1: back; the stop kinds only where `stops`);
// nothing on text fields.
void toggle_oe_field(OrderEntry& form, bool stops, int step = 1);
// Whether the form offers the stop kinds: not on DXtrade, whose stop
// fields are not known.
bool offers_stops(const App& app);
// One key press in order-entry mode, decided from the form and the screen:
// the form as the key leaves it (intents::EditOrderForm), or closed.
Intent order_entry_key(const App& app, const ui::KeyEvent& key);
// Asks for the quote of the form's symbol first, also when it is the one
// followed already, so that a quote gone quiet wakes up (the apply step, on
// the form's Tab).
void ask_form_quote(App& app, const std::string& symbol);
// How long typing in the Symbol field pauses before its quote is asked for.
inline constexpr std::chrono::milliseconds kSymbolQuoteDelay{250};
// Each turn while the form is open: asks for the quote of a symbol typed
// kSymbolQuoteDelay ago. The price follows that quote at the next key, never
// between keys: what the trader reads in the field does not change under a
// key already on its way.
void order_entry_tick(App& app);
// The form's keys, for the help overlay.
const std::vector<KeyHelp>& order_entry_key_help();
// Draws the form's six rows into the popup's inner area.
void render_order_entry(ui::Buffer& buf, ui::Rect inner, const App& app);

// The order-entry form as a popup.
extern const PopupOps kOrderEntryPopup;

}  // namespace tavrik::tui
