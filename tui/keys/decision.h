#pragma once
// What a key decided, as a value: a command for the order desk, words for
// the footer, or both. Keys that talk to the broker decide from what the
// screen shows (pure functions, tested without a broker); act() carries the
// decision out: the words go to the footer, the command to the desk.

#include <optional>
#include <string>
#include <vector>

#include "tui/desk/command.h"

namespace tavrik::tui {

struct App;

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

// The words to the footer, the commands to the desk (`first`, then `command`).
void act(App& app, Decision decision);

}  // namespace tavrik::tui
