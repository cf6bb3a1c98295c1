/*
 * Turns one decided intent into changes of the App. The intent overload dispatches on the
 * variant's type: small changes are written straight into the screen state, larger ones go through
 * a helper here or in the forms. Helpers that have commands to send wrap them in a Decision and
 * call the other overload, which says the words, records the quotes a refresh asks for, and
 * submits the commands in order. The helpers move the contents out of the intent, so an intent can
 * be applied only once.
 */
#include "tui/apply.h"

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/desk/take_answer.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/instrument_popup.h"
#include "tui/forms/locate_window.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/popup.h"
#include "tui/forms/price_alert_popup.h"
#include "tui/forms/symbol_prompt.h"
#include "tui/market_panes.h"
#include "tui/screen_changes.h"

namespace tavrik::tui {

namespace {

void connect(App& app) {
    // A reconnect that is merely waiting does not refuse the key: only an open session or a
    // running attempt does.
    if (app.session.handle || app.session.connecting) {
        app.messages.answer("Already connected — press d to disconnect", app.clock(), MessageKind::Refusal);
        return;
    }
    // Set before the thread starts, so a second press during the attempt meets the refusal above
    // and no second thread is started from here.
    app.session.connecting = true;
    app.messages.progress(::fmt::format("Connecting to {}…", display_name(app.config.broker.broker_type)), app.clock(),
                          MessageKind::Connection);
    start_connect_thread(app);
}

// False when there was nothing to end.
bool disconnect(App& app) {
    // Unlike connect, this counts a pending reconnect as something to end, so the key also stops
    // the waiting between attempts.
    if (!app.session.handle && !app.session.connecting && !app.session.reconnect) {
        app.messages.answer("Not connected", app.clock(), MessageKind::Refusal);
        return false;
    }
    do_disconnect(app);
    return true;
}

// The panic key's press: armed or disarmed, its commands sent, then its
// words said (they tell what was sent).
void press_panic(App& app, intents::Panic& press) {
    app.risk.panic_armed = std::move(press.armed);
    // The commands travel in `first` with no main command and an empty status. With two commands,
    // both are submitted in their listed order, and the real words follow as a separate answer.
    apply(app, Decision{std::nullopt, {}, std::move(press.commands)});
    app.messages.answer(std::move(press.status), app.clock());
}

void open_help(App& app, HelpContent help) {
    app.screen.help = std::move(help);
    // The scroll position outlives the popup, so without this reset new help would open where the
    // last one was left.
    app.screen.help_scroll = 0;
    app.screen.mode = Mode::Help;
}

// The message log opens at its newest message.
void open_message_log(App& app) {
    app.messages.scroll = 0;
    app.screen.mode = Mode::MessageLog;
}

// A refresh's quotes are the ones asked last: the next wish that differs
// asks again.
void note_quotes_asked(App& app, const Command& command) {
    // Any other kind of command leaves the subscribed list as it was.
    if (const auto* refresh = std::get_if<Refresh>(&command)) app.market.subscribed = refresh->quote_symbols;
}

// The order form as its key left it; then what the key said and sent, as
// the form said it before the order goes.
void edit_order_form(App& app, intents::EditOrderForm& edit) {
    // The new form is stored before anything else, so the quote request and whatever the send sets
    // off find the App holding the form as edited.
    app.screen.order_entry = std::move(edit.form);
    // Absent means the suggestions stay as they are, not that they are cleared.
    if (edit.search) app.symbol_search = std::move(*edit.search);
    if (edit.ask_quote) ask_form_quote(app, *edit.ask_quote);
    if (edit.refusal_to_footer) app.messages.answer(std::move(*edit.refusal_to_footer), app.clock(), MessageKind::Refusal);
    if (edit.refusal_to_log) app.messages.log(std::move(*edit.refusal_to_log), app.clock(), MessageKind::Refusal);
    if (edit.send) apply(app, Decision::send(std::move(*edit.send)));
}

// The short-locate window as its key left it; what it refused is said,
// what it asked for (a locate, an answer to an offer) is sent.
void edit_locate_window(App& app, intents::EditLocateWindow& edit) {
    app.locate_window = std::move(edit.window);
    if (edit.refusal) app.messages.answer(std::move(*edit.refusal), app.clock(), MessageKind::Refusal);
    // Sent last, after the window's new state is in place.
    if (edit.send) apply(app, Decision::send(std::move(*edit.send)));
}

// The symbol prompt as its key left it; then closed, and the symbol made
// active.
void edit_symbol_prompt(App& app, intents::EditSymbolPrompt& edit) {
    app.symbol_search = std::move(edit.search);
    // Closing and activating are independent: a key that only edits the text sets neither, and
    // closing alone leaves the active symbol unchanged.
    if (edit.close) close_popup(app);
    if (edit.activate) make_symbol_active(app, *edit.activate);
}

void open_config_editor(App& app) {
    // Built afresh from the configuration in force, so edits left unsaved in an earlier editor are
    // dropped.
    app.screen.config_editor = ConfigEditor::from_config(app.config);
    app.screen.mode = Mode::ConfigEditor;
}

}  // namespace

void apply(App& app, Decision decision) {
    // Words with nothing to send are a refusal; words beside a command say
    // what goes (the panic key's prompt).
    app.messages.answer(std::move(decision.status), app.clock(),
                        decision.command || !decision.first.empty() ? MessageKind::Answer : MessageKind::Refusal);
    for (Command& command : decision.first) {
        // Must come before the submit, which moves the command away. For a Refresh, its symbols
        // are copied into the market state here.
        note_quotes_asked(app, command);
        submit(app, std::move(command));
    }
    // The main command goes after all of `first`: with two commands there and one here, three are
    // submitted and this is the third.
    if (decision.command) {
        note_quotes_asked(app, *decision.command);
        submit(app, std::move(*decision.command));
    }
}

// The variant is taken by value and visited as an lvalue, which lets the handlers bind by
// non-const reference and move forms, texts and commands out. The visitor has no catch-all, so a
// new intent type without a handler fails to compile.
void apply(App& app, Intent intent) {
    struct Visitor {
        App& app;
        void operator()(std::monostate) const {}
        void operator()(Decision& decision) const { apply(app, std::move(decision)); }
        void operator()(intents::MoveSelection move) const { move_selection(app, move.down); }
        void operator()(intents::FocusTable focus) const { focus_table(app, focus.table); }
        void operator()(intents::ActivateWatchRow) const { activate_watch_row(app); }
        void operator()(intents::WatchActiveSymbol) const { watch_active_symbol(app); }
        void operator()(intents::UnwatchSelectedRow) const { unwatch_selected_row(app); }
        void operator()(intents::ToggleChart) const { toggle_chart(app); }
        void operator()(intents::OpenHelp& open) const { open_help(app, std::move(open.help)); }
        void operator()(intents::OpenMessageLog) const { open_message_log(app); }
        void operator()(intents::ClosePopup) const { close_popup(app); }
        void operator()(intents::EditOrderForm& edit) const { edit_order_form(app, edit); }
        // Changes only the editor's copy; the configuration itself is left to SaveConfig.
        void operator()(intents::EditConfigForm& edit) const { app.screen.config_editor = std::move(edit.form); }
        void operator()(intents::SaveConfig& save) const { save_config_form(app, std::move(save.form)); }
        void operator()(intents::SelectAccount select) const { app.screen.account_selection = select.row; }
        void operator()(intents::ScrollHelp scroll) const { app.screen.help_scroll = scroll.first; }
        void operator()(intents::ScrollMessageLog scroll) const { app.messages.scroll = scroll.first; }
        void operator()(intents::OpenOrderEntry open) const { open_order_entry(app, open.sell); }
        void operator()(intents::OpenOrderChange& open) const { open_order_entry_for_change(app, open.order); }
        void operator()(intents::OpenAccountSwitcher) const { open_account_switcher(app); }
        void operator()(intents::OpenConfigEditor) const { open_config_editor(app); }
        void operator()(intents::OpenPriceAlert) const { open_price_alert(app); }
        void operator()(intents::EditAlertForm& edit) const { edit_price_alert_form(app, std::move(edit)); }
        void operator()(intents::SetPriceAlert& set) const { set_price_alert(app, set.alert, set.last); }
        void operator()(intents::RemovePriceAlert& remove) const { remove_price_alert(app, remove.alert, remove.form); }
        void operator()(intents::Panic& press) const { press_panic(app, press); }
        void operator()(intents::OpenSymbolPrompt) const { open_symbol_prompt(app); }
        void operator()(intents::EditSymbolPrompt& edit) const { edit_symbol_prompt(app, edit); }
        void operator()(intents::Connect) const { connect(app); }
        void operator()(intents::Disconnect) const {
            // When there was nothing to end, the popup stays open under the refusal.
            if (disconnect(app)) close_popup(app);
        }
        void operator()(intents::SwitchToSelectedAccount) const {
            if (switch_to_selected_account(app)) close_popup(app);
        }
        void operator()(intents::ToggleTape) const { toggle_tape(app); }
        void operator()(intents::ToggleBook) const { toggle_book(app); }
        void operator()(intents::Quit) const {}
        void operator()(intents::OpenInstrumentDetails) const {
            // Goes through a Decision rather than straight to submit, so that a Refresh among such
            // commands is also recorded as the quotes last asked for.
            if (std::optional<Command> ask = open_instrument_details(app)) apply(app, Decision::send(std::move(*ask)));
        }
        void operator()(intents::OpenShortLocates) const { open_locate_window(app); }
        void operator()(intents::EditLocateWindow& edit) const { edit_locate_window(app, edit); }
    };
    std::visit(Visitor{app}, intent);
}

}  // namespace tavrik::tui
