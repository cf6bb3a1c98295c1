/*
 * Runs the short-locate window: typing a quantity, asking for shares, and accepting or declining
 * offers. The key handlers edit a copy of the window and return it in an intent, with a command to
 * send or a refusal, leaving the app untouched. locate_window_tick does write to the app: it
 * compares each locate's status with the one last announced, selects the locate that matches the
 * awaited request, and posts messages. The selection is held as a locate id, not a row, so it
 * survives changes in the list's order.
 */
#include "tui/forms/locate_window.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/forms/text_input.h"
#include "tui/model/short_locates.h"
#include "tui/view/locate_window_view.h"

namespace tavrik::tui {

namespace {

// Nine digits end at 999,999,999, which fits a 32-bit integer; a tenth digit is ignored.
constexpr size_t kQuantityDigits = 9;

// Up and Down move the selection by locate, wrapping; without one Down
// takes the newest.
void move_selection(const App& app, LocateWindow& window, bool down) {
    const std::vector<const ShortLocateRequest*> listed = listed_locates(app.state.shortLocates);
    if (listed.empty()) return;
    std::optional<std::string>& selected = window.selected;
    const auto at = std::find_if(listed.begin(), listed.end(),
                                 [&](const ShortLocateRequest* l) { return selected && l->id == *selected; });
    // A selected id that is no longer listed counts as no selection: Down then takes row 0 and Up
    // the last row.
    size_t row = 0;
    if (at != listed.end()) {
        const size_t now = size_t(at - listed.begin());
        // Adding the size before subtracting 1 keeps the unsigned value from going below zero:
        // with three rows, Up from row 0 gives (0 + 3 - 1) % 3 = 2, and Down from row 2 gives 3 %
        // 3 = 0.
        row = down ? (now + 1) % listed.size() : (now + listed.size() - 1) % listed.size();
    } else if (!down) {
        row = listed.size() - 1;
    }
    selected = listed[row]->id;
}

const ShortLocateRequest* selected_locate(const App& app) {
    if (!app.locate_window.selected) return nullptr;
    return find_locate(app.state.shortLocates, *app.locate_window.selected);
}

intents::EditLocateWindow issue(const App& app) {
    intents::EditLocateWindow edit{app.locate_window};
    const LocateQuantity quantity = locate_quantity(edit.window.quantity);
    if (!quantity.problem.empty()) {
        edit.refusal = quantity.problem;
        return edit;
    }
    // Remembered so that locate_window_tick can recognise the new locate by symbol and quantity. A
    // refused quantity returns earlier and leaves any previous request awaited.
    edit.window.awaiting = LocateWindow::Asked{edit.window.symbol, quantity.shares};
    edit.send = IssueLocate{edit.window.symbol, quantity.shares, app.current_account()};
    return edit;
}

intents::EditLocateWindow reply(const App& app, bool accept) {
    intents::EditLocateWindow edit{app.locate_window};
    const ShortLocateRequest* locate = selected_locate(app);
    // The locate may be null here, and the send branch dereferences it, so both checks have to
    // give a reason for a null locate. Only accepting looks at the clock, since an offer can
    // expire.
    const std::optional<std::string> why = accept ? why_not_accept(locate, app.clock()) : why_not_decline(locate);
    if (why) edit.refusal = *why;
    else edit.send = AnswerLocate{locate->id, locate->symbol, accept, app.current_account()};
    return edit;
}

Intent locate_key(const App& app, const ui::KeyEvent& key) {
    intents::EditLocateWindow edit{app.locate_window};
    std::string& quantity = edit.window.quantity;
    switch (key.code) {
        case ui::KeyCode::Esc: return intents::ClosePopup{};
        case ui::KeyCode::Enter: return issue(app);
        case ui::KeyCode::Up: move_selection(app, edit.window, false); return edit;
        case ui::KeyCode::Down: move_selection(app, edit.window, true); return edit;
        case ui::KeyCode::Backspace: pop_last_char(quantity); return edit;
        default: break;
    }
    if (!is_text_key(key)) return {};
    if (key.ch >= U'0' && key.ch <= U'9') {
        if (quantity.size() < kQuantityDigits) quantity += char(key.ch);
        return edit;
    }
    // Letters can serve as commands because the quantity field takes digits only.
    if (key.ch == U'a') return reply(app, true);
    if (key.ch == U'd') return reply(app, false);
    return {};
}

}  // namespace

const std::vector<KeyHelp>& locate_window_key_help() {
    static const std::vector<KeyHelp> help = {
        {"0-9 Backspace", "the quantity of shares to locate"},
        {"Enter", "ask the platform to locate them"},
        {"↑ ↓", "select a locate"},
        {"a", "accept the selected locate's offer (before it expires)"},
        {"d", "decline the selected locate's offer"},
        {"Esc", "close the window"},
    };
    return help;
}

void open_locate_window(App& app) {
    if (!app.session.handle) {
        app.messages.answer("Not connected", app.clock(), MessageKind::Refusal);
        return;
    }
    if (app.session.broker_name == "ibkr") {
        app.messages.answer("Short locates are a DXtrade service; IBKR locates shares itself", app.clock(),
                            MessageKind::Refusal);
        return;
    }
    if (!app.screen.active_symbol || app.screen.active_symbol->empty()) {
        app.messages.answer("No active symbol: select a row first", app.clock(), MessageKind::Refusal);
        return;
    }
    LocateWindow& window = app.locate_window;
    // Reopening on the same symbol keeps the typed quantity; another symbol clears it, so an
    // amount meant for one is not sent for the other.
    if (window.symbol != *app.screen.active_symbol) window.quantity.clear();
    window.symbol = *app.screen.active_symbol;
    app.screen.mode = Mode::Locates;
}

void locate_window_tick(App& app) {
    LocateWindow& window = app.locate_window;
    for (const ShortLocateRequest& locate : app.state.shortLocates) {
        const auto said = window.said.find(locate.id);
        // Each status is announced once; the locate stays quiet until its status changes.
        if (said != window.said.end() && said->second == locate.status) continue;
        const bool first_sighting = said == window.said.end();
        window.said[locate.id] = locate.status;
        // Only a locate not seen before can answer the request. After asking for 500 shares, an
        // older locate of 500 in the same symbol is passed over, and the first new match takes the
        // selection and ends the wait, so a second match does not move it.
        if (first_sighting && window.awaiting && window.awaiting->symbol == locate.symbol &&
            window.awaiting->quantity == locate.requestedQuantity) {
            window.selected = locate.id;
            window.awaiting.reset();
        }
        // A locate still waiting for its offer is under way, as the words of
        // the key that asked; its offer and its end are outcomes to be read.
        if (locate.status == ShortLocateStatus::Pending) app.messages.progress(locate_text(locate, app.clock()), app.clock());
        else app.messages.outcome(locate_text(locate, app.clock()), app.clock());
    }
}

const PopupOps kLocatePopup = {
    " Short locates ",
    [](const App& app, ui::Rect screen) {
        return PopupSize{std::min<uint16_t>(screen.width, 84), std::min<uint16_t>(screen.height, locate_window_height(app))};
    },
    draw_locate_window,
    locate_key,
    nullptr,
};

}  // namespace tavrik::tui
