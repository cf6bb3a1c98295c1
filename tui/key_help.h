#pragma once
// One line of the key help, as the key handlers and the popups list their
// keys and the help overlay shows them.

#include <string_view>

namespace tavrik::tui {

// The keys as the trader types them and what they do.
struct KeyHelp {
    std::string_view keys;
    std::string_view what;
    bool operator==(const KeyHelp&) const = default;
};

}  // namespace tavrik::tui
