#pragma once
// What a key or a popup asks of the front-end, as a value: nothing, a
// Decision (a command for the order desk, words for the footer), a change
// of the main screen, a popup to open, the panic key's press, the connection to start or end, an account
// to switch to, or to quit. Keys and popups return one; the apply step (tui/apply.h) carries it
// out, so that neither reaches the connection, the desk or another's popup.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/broker.h"
#include "core/config.h"
#include "tui/decision.h"
#include "tui/model/panic.h"
#include "tui/model/selection.h"
#include "tui/parts/config_editor_state.h"
#include "tui/parts/help_content.h"
#include "tui/parts/locate_window.h"
#include "tui/parts/order_entry_state.h"
#include "tui/parts/price_alert_state.h"
#include "tui/parts/symbol_search_state.h"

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
// The active symbol's details ("i"), asked of the broker the first time.
struct OpenInstrumentDetails {
    bool operator==(const OpenInstrumentDetails&) const = default;
};
// The short-locate window ("L") for the active symbol.
struct OpenShortLocates {
    bool operator==(const OpenShortLocates&) const = default;
};
// The short-locate window after one of its keys: its fields as the key left
// them, and what Enter, "a" or "d" sends (the locate asked for, the
// selected locate's answer) or why it sends nothing.
struct EditLocateWindow {
    LocateWindow window;
    std::optional<Command> send{};
    std::optional<std::string> refusal{};
    bool operator==(const EditLocateWindow&) const = default;
};
// The main screen's own changes: the selection one row up or down (wrapping),
// the focus to another table, the watchlist's selected row made active or
// removed, the active symbol watched, the chart shown or hidden.
struct MoveSelection {
    bool down = false;
    bool operator==(const MoveSelection&) const = default;
};
struct FocusTable {
    Focus table = Focus::Positions;
    bool operator==(const FocusTable&) const = default;
};
struct ActivateWatchRow {
    bool operator==(const ActivateWatchRow&) const = default;
};
struct WatchActiveSymbol {
    bool operator==(const WatchActiveSymbol&) const = default;
};
struct UnwatchSelectedRow {
    bool operator==(const UnwatchSelectedRow&) const = default;
};
struct ToggleChart {
    bool operator==(const ToggleChart&) const = default;
};
// The help overlay, showing the main screen's keys as the key map has them.
struct OpenHelp {
    HelpContent help;
    bool operator==(const OpenHelp&) const = default;
};
struct OpenMessageLog {
    bool operator==(const OpenMessageLog&) const = default;
};
// The open popup closes: the main screen gets the keys again.
struct ClosePopup {
    bool operator==(const ClosePopup&) const = default;
};
// The account switcher's row, and the first line the help overlay or the
// message log shows, as their keys moved them.
struct SelectAccount {
    size_t row = 0;
    bool operator==(const SelectAccount&) const = default;
};
struct ScrollHelp {
    size_t first = 0;
    bool operator==(const ScrollHelp&) const = default;
};
struct ScrollMessageLog {
    size_t first = 0;
    bool operator==(const ScrollMessageLog&) const = default;
};
// The order form after one of its keys: its fields as the key left them,
// the symbol whose quote is to be asked first (the form's symbol, left by
// Tab), why an Enter sends nothing (to the footer, or to the log only),
// and the order Enter sends.
struct EditOrderForm {
    OrderEntry form;
    std::optional<std::string> ask_quote{};
    std::optional<std::string> refusal_to_footer{};
    std::optional<std::string> refusal_to_log{};
    std::optional<Command> send{};
    // The Symbol field's suggestions as the key left them; absent: unchanged.
    std::optional<SymbolSearch> search{};
    bool operator==(const EditOrderForm&) const = default;
};
// The configuration editor after one of its keys: its fields as the key
// left them, or (Enter) the fields to validate, store and save, which the
// apply step does (forms/config_editor.h save_config_form).
struct EditConfigForm {
    ConfigEditor form;
    bool operator==(const EditConfigForm&) const = default;
};
struct SaveConfig {
    ConfigEditor form;
    bool operator==(const SaveConfig&) const = default;
};
// The price alert popup on the active symbol (A); its fields after one of
// its keys (a refusal it shows also goes to the log); Enter's alert to keep,
// with the last it was set against; d's alert to remove, with the fields
// as they then stand (forms/price_alert_popup.h carries each out).
struct OpenPriceAlert {
    bool operator==(const OpenPriceAlert&) const = default;
};
struct EditAlertForm {
    PriceAlertForm form;
    std::optional<std::string> refusal_to_log{};
    bool operator==(const EditAlertForm&) const = default;
};
struct SetPriceAlert {
    PriceAlert alert;
    double last = 0;
    bool operator==(const SetPriceAlert&) const = default;
};
struct RemovePriceAlert {
    PriceAlert alert;
    PriceAlertForm form;
    bool operator==(const RemovePriceAlert&) const = default;
};
// A press of the panic key, decided (keys/panic_key.h): the cancels or
// closes to send in order, the words for the footer once they are sent, and
// the state the next press starts from.
struct Panic {
    std::vector<Command> commands;
    std::string status;
    std::optional<PanicArmed> armed;
    bool operator==(const Panic&) const = default;
};
struct Connect {
    bool operator==(const Connect&) const = default;
};
// Also stops reconnecting after a lost connection.
struct Disconnect {
    bool operator==(const Disconnect&) const = default;
};
// The account switcher's Enter: the account at Screen::account_selection.
struct SwitchToSelectedAccount {
    bool operator==(const SwitchToSelectedAccount&) const = default;
};
// t and l: the time & sales pane and the level 2 ladder, up or closed.
struct ToggleTape {
    bool operator==(const ToggleTape&) const = default;
};
struct ToggleBook {
    bool operator==(const ToggleBook&) const = default;
};
// The symbol prompt (/): a symbol searched as typed becomes the active one.
struct OpenSymbolPrompt {
    bool operator==(const OpenSymbolPrompt&) const = default;
};
// The prompt after one of its keys: its field and suggestions as the key
// left them, the symbol to make active (Enter, Tab), and whether it closes.
struct EditSymbolPrompt {
    SymbolSearch search;
    std::optional<std::string> activate{};
    bool close = false;
    bool operator==(const EditSymbolPrompt&) const = default;
};
struct Quit {
    bool operator==(const Quit&) const = default;
};

}  // namespace intents

using Intent = std::variant<std::monostate, Decision, intents::MoveSelection, intents::FocusTable,
                            intents::ActivateWatchRow, intents::WatchActiveSymbol, intents::UnwatchSelectedRow,
                            intents::ToggleChart, intents::OpenHelp, intents::OpenMessageLog, intents::ClosePopup,
                            intents::SelectAccount, intents::ScrollHelp, intents::ScrollMessageLog,
                            intents::EditOrderForm, intents::EditConfigForm, intents::SaveConfig,
                            intents::OpenPriceAlert, intents::EditAlertForm, intents::SetPriceAlert,
                            intents::RemovePriceAlert, intents::OpenOrderEntry,
                            intents::OpenOrderChange, intents::OpenAccountSwitcher, intents::OpenConfigEditor,
                            intents::Panic, intents::Connect, intents::Disconnect, intents::SwitchToSelectedAccount,
                            intents::ToggleTape, intents::ToggleBook, intents::OpenSymbolPrompt,
                            intents::EditSymbolPrompt, intents::Quit, intents::OpenInstrumentDetails,
                            intents::OpenShortLocates, intents::EditLocateWindow>;

}  // namespace tavrik::tui
