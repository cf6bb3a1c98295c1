/*
 * Lets the user choose one of the session's accounts in a popup. Opening it sets the starting row
 * and the mode; after that the key function only reads the App and returns intents, so moving,
 * switching and closing are carried out elsewhere. Keys and drawing share one index into
 * app.state.accounts, account_selection.
 */
#include "tui/forms/account_switcher.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

void open_account_switcher(App& app) {
    if (!app.session.handle) {
        app.messages.answer("Not connected", app.clock(), MessageKind::Refusal);
        return;
    }
    const std::vector<Account>& accounts = app.state.accounts;
    if (accounts.empty()) {
        app.messages.answer("No accounts available", app.clock(), MessageKind::Refusal);
        return;
    }
    // The selection is a row number, not an account id; a current account that is not in the list
    // starts at the top row.
    if (const auto current = app.state.current_account_id()) {
        const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == *current; });
        app.screen.account_selection = it == accounts.end() ? 0 : size_t(it - accounts.begin());
    }
    app.screen.mode = Mode::AccountSwitcher;
}

Intent account_switcher_key(const App& app, const ui::KeyEvent& key) {
    const size_t count = app.state.accounts.size();
    const size_t row = app.screen.account_selection;
    const bool is_char = key.code == ui::KeyCode::Char;
    if (key.code == ui::KeyCode::Esc || (is_char && key.ch == U'q')) {
        return intents::ClosePopup{};
    } else if (key.code == ui::KeyCode::Up || (is_char && key.ch == U'k')) {
        // Row 0 is replaced by count before the subtraction, as size_t cannot go below zero: with
        // 3 accounts, row 0 goes to 2 and row 2 to 1.
        if (count > 0) return intents::SelectAccount{(row == 0 ? count : row) - 1};
    } else if (key.code == ui::KeyCode::Down || (is_char && key.ch == U'j')) {
        // The check also keeps the modulo from dividing by zero; with 3 accounts, row 2 goes to 0.
        if (count > 0) return intents::SelectAccount{(row + 1) % count};
    } else if (key.code == ui::KeyCode::Enter) {
        return intents::SwitchToSelectedAccount{};
    }
    return {};
}

void render_account_switcher(ui::Buffer& buf, ui::Rect inner, const App& app) {
    if (inner.height == 0) return;
    const Palette& pal = app.palette();
    ui::render_line(buf, inner.x, uint16_t(inner.bottom() - 1), inner.width,
                    ui::Line(" ↑↓:select  Enter:switch  Esc:cancel", pal.label));
    if (inner.height < 2) return;

    // The list does not scroll: a low popup shows the first accounts only.
    const std::optional<std::string> current = app.state.current_account_id();
    // The last row belongs to the key help: an inner height of 5 shows at most 4 accounts.
    const size_t rows = std::min<size_t>(inner.height - 1, app.state.accounts.size());
    for (size_t i = 0; i < rows; ++i) {
        const Account& account = app.state.accounts[i];
        const bool is_current = current && account.id == *current;
        const std::string text = fmt::format("{}{} · {} · {}", is_current ? "● " : "  ", account.id,
                                             account.accountCode.value_or(account.id),
                                             account.is_paper() ? "PAPER" : "LIVE");
        // Selection wins over the current account's bold, which its ● still marks.
        const ui::Style style = i == app.screen.account_selection ? pal.switcher_selected
                                : is_current                ? pal.text_bold
                                                            : pal.text;
        ui::render_line(buf, inner.x, uint16_t(inner.y + i), inner.width, ui::Line(text, style));
    }
}

const PopupOps kAccountSwitcherPopup = {
    " Switch Account ",
    [](const App& app, ui::Rect screen) {
        const size_t wanted = app.state.accounts.size() + 4;
        // The minimum is taken as size_t before narrowing, so a long list cannot wrap to a small
        // height.
        return PopupSize{std::min<uint16_t>(screen.width, 50), uint16_t(std::min<size_t>(wanted, screen.height))};
    },
    render_account_switcher,
    account_switcher_key,
    nullptr,
};

}  // namespace tavrik::tui
