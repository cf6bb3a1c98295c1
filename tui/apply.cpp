#include "tui/apply.h"

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/desk/take_answer.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/symbol_prompt.h"

namespace tavrik::tui {

namespace {

void connect(App& app) {
    if (app.handle || app.connecting) {
        app.messages.answer("Already connected — press d to disconnect", app.clock(), MessageKind::Refusal);
        return;
    }
    app.connecting = true;
    app.messages.progress(::fmt::format("Connecting to {}…", display_name(app.config.broker.broker_type)), app.clock(),
                          MessageKind::Connection);
    start_connect_thread(app);
}

void disconnect(App& app) {
    if (!app.handle && !app.connecting && !app.reconnect) {
        app.messages.answer("Not connected", app.clock(), MessageKind::Refusal);
        return;
    }
    do_disconnect(app);
}

void open_config_editor(App& app) {
    app.config_editor = ConfigEditor::from_config(app.config);
    app.mode = Mode::ConfigEditor;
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
        void operator()(intents::OpenSymbolPrompt) const { open_symbol_prompt(app); }
        void operator()(intents::Connect) const { connect(app); }
        void operator()(intents::Disconnect) const { disconnect(app); }
        void operator()(intents::SwitchToSelectedAccount) const { switch_to_selected_account(app); }
        void operator()(intents::Quit) const {}
    };
    std::visit(Visitor{app}, intent);
}

}  // namespace tavrik::tui
