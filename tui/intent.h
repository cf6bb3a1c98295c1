#pragma once
// What a key or a popup asks of the front-end, as a value: nothing, a
// Decision (a command for the order desk, words for the footer), a popup to
// open, the connection to start or end, an account to switch to, or to
// quit. Keys and popups return one; the apply step (tui/apply.h) carries it
// out, so that neither reaches the connection, the desk or another's popup.

#include <variant>

#include "core/broker.h"
#include "tui/decision.h"

namespace tavrik::tui {

namespace intents {

struct OpenOrderEntry {
    bool sell = false;
    bool operator==(const OpenOrderEntry&) const = default;
};
// The order form filled from a working order, to change it.
struct OpenOrderChange {
    OrderChange order;
    bool operator==(const OpenOrderChange&) const = default;
};
struct OpenAccountSwitcher {
    bool operator==(const OpenAccountSwitcher&) const = default;
};
struct OpenConfigEditor {
    bool operator==(const OpenConfigEditor&) const = default;
};
// The symbol prompt (/): a symbol searched as typed becomes the active one.
struct OpenSymbolPrompt {
    bool operator==(const OpenSymbolPrompt&) const = default;
};
struct Connect {
    bool operator==(const Connect&) const = default;
};
// Also stops reconnecting after a lost connection.
struct Disconnect {
    bool operator==(const Disconnect&) const = default;
};
// The account switcher's Enter: the account at App::account_selection.
struct SwitchToSelectedAccount {
    bool operator==(const SwitchToSelectedAccount&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};

}  // namespace intents

using Intent = std::variant<std::monostate, Decision, intents::OpenOrderEntry, intents::OpenOrderChange,
                            intents::OpenAccountSwitcher, intents::OpenConfigEditor, intents::OpenSymbolPrompt,
                            intents::Connect, intents::Disconnect, intents::SwitchToSelectedAccount, intents::Quit>;

}  // namespace tavrik::tui
