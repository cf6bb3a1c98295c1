#pragma once
// The panic key, pressed twice: the first press cancels every working order
// of the account on screen (a bracket's stop and target through their
// entry's cancel, when the entry still works) and arms the second; a second press within 3 s
// closes every position of that account for exactly the quantity on screen.
// What each press sends is decided here from what the screen shows, so the
// trader gets what was on screen at the press, whatever arrives afterwards.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "tui/model/exposure.h"

namespace tavrik::tui {

inline constexpr std::chrono::milliseconds kPanicWindow{3000};

// A first press waiting for its second.
struct PanicArmed {
    std::string account;
    std::chrono::system_clock::time_point at;
    std::string prompt;  // "Press … again within 3 s …", said again beside a refused cancel
    bool operator==(const PanicArmed&) const = default;
};

struct PanicCancel {
    std::string account;
    std::string order_id;  // orderChainId, else orderId
    std::string symbol;

    bool operator==(const PanicCancel&) const = default;
};

struct PanicClose {
    std::string account;
    std::string position_id;  // uid, else position code
    std::string symbol;
    double quantity = 0.0;    // signed, as held at the press

    bool operator==(const PanicClose&) const = default;
};

struct PanicStep {
    std::vector<PanicCancel> cancels;  // first press; on the second, sent before the closes
    std::vector<PanicClose> closes;    // second press
    std::optional<PanicArmed> armed;   // set after a first press
    std::string message;               // for the footer
};

// What is on screen for the account at the press.
struct PanicScreen {
    std::string account;
    std::vector<const Order*> orders;                // the orders table's list
    const std::vector<Position>* positions = nullptr;
    std::set<std::string> closing;                   // position ids with a close in flight
    std::string key;                                 // the panic key as configured, for the message
    // The orders, the desk's commands and the answered closes: a position
    // already flat by its exposure is not closed again, and what would act
    // on a closed position is cancelled before its close.
    ExposureBook book{};
};

// One press. `armed` is the previous press's state; a second press counts
// only within kPanicWindow and for the same account, otherwise it is a first
// press again.
PanicStep panic_press(const std::optional<PanicArmed>& armed, std::chrono::system_clock::time_point now,
                      const PanicScreen& screen);

}  // namespace tavrik::tui
