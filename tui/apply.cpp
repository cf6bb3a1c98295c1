#include "tui/apply.h"

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/desk/take_answer.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/popup.h"

namespace tavrik::tui {

namespace {

void connect(App& app) {
    if (app.session.handle || app.session.connecting) {
        app.messages.answer("Already connected — press d to disconnect", app.clock(), MessageKind::Refusal);
        return;
    }
    app.session.connecting = true;
    app.messages.progress(::fmt::format("Connecting to {}…", display_name(app.config.broker.broker_type)), app.clock(),
                          MessageKind::Connection);
    start_connect_thread(app);
}

// False when there was nothing to end.
bool disconnect(App& app) {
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
    apply(app, Decision{std::nullopt, {}, std::move(press.commands)});
    app.messages.answer(std::move(press.status), app.clock());
}

void open_config_editor(App& app) {
    app.screen.config_editor = ConfigEditor::from_config(app.config);
    app.screen.mode = Mode::ConfigEditor;
}

}  // namespace

void apply(App& app, Decision decision) {
    // Words with nothing to send are a refusal; words beside a command say
    // what goes (the panic key's prompt).
    app.messages.answer(std::move(decision.status), app.clock(),
                        decision.command || !decision.first.empty() ? MessageKind::Answer : MessageKind::Refusal);
    for (Command& command : decision.first) submit(app, std::move(command));
    if (decision.command) submit(app, std::move(*decision.command));
}

void apply(App& app, Intent intent) {
    struct Visitor {
        App& app;
        void operator()(std::monostate) const {}
        void operator()(Decision& decision) const { apply(app, std::move(decision)); }
        void operator()(intents::OpenOrderEntry open) const { open_order_entry(app, open.sell); }
        void operator()(intents::OpenOrderChange& open) const { open_order_entry_for_change(app, open.order); }
        void operator()(intents::OpenAccountSwitcher) const { open_account_switcher(app); }
        void operator()(intents::OpenConfigEditor) const { open_config_editor(app); }
        void operator()(intents::Panic& press) const { press_panic(app, press); }
        void operator()(intents::Connect) const { connect(app); }
        void operator()(intents::Disconnect) const {
            if (disconnect(app)) close_popup(app);
        }
        void operator()(intents::SwitchToSelectedAccount) const {
            if (switch_to_selected_account(app)) close_popup(app);
        }
        void operator()(intents::Quit) const {}
    };
    std::visit(Visitor{app}, intent);
}

}  // namespace tavrik::tui
