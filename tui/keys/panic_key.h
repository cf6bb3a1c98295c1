#pragma once
// The panic key: its first press cancels every working order of the account
// on screen, a second press within 3 s closes every position of it (the
// rules of model/panic.h), each as a command for the order desk.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "tui/desk/command.h"
#include "tui/intent.h"
#include "tui/model/panic.h"

namespace tavrik::tui {

struct App;

// One press, decided: the cancels or closes to send in order, the words for
// the footer, and the state the next press starts from.
struct PanicDecision {
    std::vector<Command> commands;
    std::string status;
    std::optional<PanicArmed> armed;
};

// Nothing without a session. `armed` is the previous press's state, `now`
// the press's time (App::clock).
PanicDecision decide_panic(bool connected, const std::optional<PanicArmed>& armed,
                           std::chrono::system_clock::time_point now, const PanicScreen& screen);

// What the screen shows for the panic key: the account on screen, its
// orders and positions, the positions with a close not answered yet.
PanicScreen panic_screen(const App& app, const HotkeyBinding& binding);

// One press, from what the screen shows: nothing without a session, a
// refusal while a switch waits, else the press for the apply step (its
// commands go to the order desk, its words to the footer).
Intent press_panic(const App& app, const HotkeyBinding& binding);

}  // namespace tavrik::tui
