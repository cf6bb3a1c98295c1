#pragma once
// What a key or a popup decided, as a value: a command for the order desk,
// words for the footer, or both. Keys that talk to the broker decide from
// what the screen shows (pure functions, tested without a broker); the apply
// step (tui/apply.h) carries the decision out.

#include <optional>
#include <string>
#include <vector>

#include "tui/desk/command.h"

namespace tavrik::tui {

struct Decision {
    std::optional<Command> command;
    std::string status;  // empty: the footer keeps what it says
    // Sent before `command`, in this order: what must go first (a close
    // cancels the stop that would otherwise act on the closed position).
    std::vector<Command> first{};

    static Decision refuse(std::string why) { return {std::nullopt, std::move(why)}; }
    static Decision send(Command command) { return {std::move(command), {}}; }
    bool operator==(const Decision&) const = default;
};

}  // namespace tavrik::tui
