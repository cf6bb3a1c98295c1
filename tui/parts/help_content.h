#pragma once
// What the help overlay shows of the main screen: its keys, and for each
// configured hotkey why it can never fire, if it cannot. The "?" key fills
// it from the key map in force as it opens the overlay, so the overlay reads
// the main screen's keys without knowing their handler.

#include <string>
#include <vector>

#include "tui/key_help.h"

namespace tavrik::tui {

struct HelpContent {
    std::vector<KeyHelp> main_screen_keys;
    // One per configured hotkey, in their order: "" for one that fires.
    std::vector<std::string> binding_notes;
    bool operator==(const HelpContent&) const = default;
};

}  // namespace tavrik::tui
