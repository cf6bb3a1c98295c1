#pragma once
// One-key trading: a binding's key text parsed into a key and modifiers,
// matched against key presses, and its action run on the active symbol.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/state.h"
#include "tui/decision.h"
#include "tui/intent.h"
#include "tui/model/exposure.h"
#include "tui/terminal/key.h"

namespace tavrik::tui {

struct App;

struct Hotkey {
    ui::KeyCode code = ui::KeyCode::Char;
    char32_t ch = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    bool operator==(const Hotkey&) const = default;
};

// "Shift+!", "Alt+1", "Ctrl+Enter", "Space". Absent when the key part is not
// one byte nor a known key name; unknown modifier words add nothing.
std::optional<Hotkey> parse_hotkey(std::string_view text);

// The key codes must be equal (characters exactly, case included) and the
// modifiers equal to the event's, or to the event's with Shift added: a
// terminal may or may not report Shift with a shifted character.
bool hotkey_matches(const Hotkey& hotkey, const ui::KeyEvent& key);

// The first binding, in configuration order, that matches the key.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const ui::KeyEvent& key);

// What a hotkey reads of the screen: nothing else goes into its decision.
struct HotkeyScreen {
    bool connected = false;
    std::optional<std::string> active_symbol;
    const AppState* state = nullptr;        // positions and quotes
    const AccountConfig* limits = nullptr;  // order-size limits
    // Why the active symbol's quote is too old to price an order from.
    std::optional<std::string> stale_quote;
    // The limit the daily loss lock holds at; absent while unlocked.
    std::optional<double> loss_lock{};
    // Whether the session places brackets (not on DXtrade, whose stop
    // fields are not known).
    bool brackets{true};
    // The symbol's working orders, the desk's commands and the closes on
    // their way: what the lock, the closes and an order's effect judge by.
    ExposureBook book{};
    // The back-end keeps positions by effect (DXtrade): an order that would
    // both close and open is refused there.
    bool positions_by_effect = false;
    // Whether the session places stop orders (not on DXtrade either).
    bool stops{true};
    // The time now (how long an answered stop is waited for).
    std::chrono::system_clock::time_point now{};
};
HotkeyScreen hotkey_screen(const App& app);

// The binding's action on the active symbol, decided from the screen: the
// order or close to send (priced and sized now, as shown), or why not.
// Nothing at all without a session.
Decision decide_hotkey(const HotkeyScreen& screen, const HotkeyBinding& binding);

// Decides from the screen: the decision for the apply step to carry out
// (the panic key's press as its own intent, keys/panic_key.h).
Intent execute_hotkey(const App& app, const HotkeyBinding& binding);

// Why a binding's quantity cannot be sent: a buy or sell whose quantity is
// zero, negative or not a finite number. Absent when it can (the other
// actions send no quantity of the binding's).
std::optional<std::string> hotkey_quantity_problem(const HotkeyBinding& binding);

// One line per binding with such a quantity, for the start-up report.
std::vector<std::string> hotkey_quantity_warnings(const std::vector<HotkeyBinding>& bindings);

}  // namespace tavrik::tui
