/*
 * Decides keys on a const App and changes the App in separate functions. A key reads the stored
 * form and answers with an intent carrying a changed copy or an alert; edit_price_alert_form,
 * set_price_alert and remove_price_alert then write the result into the App. The form's selection
 * is a position among the symbol's own alerts, not an index into the configuration, so alerts_of
 * translates it each time. That list can shrink under a stored selection, which is why each use
 * clamps it first.
 */
#include "tui/forms/price_alert_popup.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/config_save.h"
#include "tui/forms/text_input.h"
#include "tui/model/price_alerts.h"
#include "tui/model/watchlist.h"
#include "tui/quote_requests.h"
#include "tui/view/palette.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

namespace {

using ui::Line;
using ui::Span;

// Empty in two cases that callers treat alike: the symbol has no quote at all, or its quote has no
// last price yet.
std::optional<double> last_of(const App& app, const std::string& symbol) {
    const auto quote = app.state.quotes.find(symbol);
    return quote == app.state.quotes.end() ? std::nullopt : quote->second.last;
}

bool is_char(const ui::KeyEvent& key, char32_t ch) { return key.code == ui::KeyCode::Char && key.ch == ch; }

// Enter: the alert to keep, or the fields with the refusal in them.
Intent enter(const App& app) {
    // The typed text goes to new_alert as parse_decimal leaves it, so an empty or half-typed price
    // arrives there as nullopt and is judged together with the last price and the alerts already
    // kept.
    const PriceAlertForm& form = app.price_alerts.form;
    const std::optional<double> last = last_of(app, form.symbol);
    std::variant<PriceAlert, std::string> made =
        new_alert(form.symbol, parse_decimal(form.price), last, app.config.alerts);
    // The refusal travels twice: copied into the form, where the popup shows it, then moved into
    // the intent for the message log. The copy has to come first.
    if (auto* refusal = std::get_if<std::string>(&made)) {
        PriceAlertForm refused = form;
        refused.message = *refusal;
        return intents::EditAlertForm{std::move(refused), std::move(*refusal)};
    }
    // Reading *last relies on new_alert having refused an alert when there is no last price.
    return intents::SetPriceAlert{std::get<PriceAlert>(made), *last};
}

// d: the selected alert, and the selection where it then stands.
Intent remove(const App& app) {
    const PriceAlertForm& form = app.price_alerts.form;
    const std::vector<size_t> rows = alerts_of(app.config.alerts, form.symbol);
    if (rows.empty()) return {};
    // The empty list has returned above, so size() - 1 cannot wrap around.
    const size_t selected = std::min(form.selected, rows.size() - 1);
    PriceAlertForm after = form;
    // The selection stays in place, where the next alert moves up, unless the last row goes. With
    // three alerts, removing position 1 keeps 1 and removing position 2 gives 1; removing a sole
    // alert keeps 0.
    after.selected = selected + 1 == rows.size() && selected > 0 ? selected - 1 : selected;
    return intents::RemovePriceAlert{app.config.alerts[rows[selected]], std::move(after)};
}

}  // namespace

void open_price_alert(App& app) {
    const std::optional<std::string>& active = app.screen.active_symbol;
    if (!active) {
        app.messages.answer("No active symbol — navigate to a position or order first", app.clock(),
                            MessageKind::Refusal);
        return;
    }
    if (app.market.unknown_symbols.count(*active)) {
        app.messages.answer(*active + ": unknown symbol — no alert", app.clock(), MessageKind::Refusal);
        return;
    }
    // A fresh form each time: no price, first alert selected, no message left from an earlier
    // opening.
    app.price_alerts.form = PriceAlertForm{*active, "", 0, ""};
    app.screen.mode = Mode::PriceAlert;
}

Intent price_alert_key(const App& app, const ui::KeyEvent& key) {
    // Edits go into this copy; the App changes only when the returned intent is applied. Moving
    // the selection keeps the message on show, while editing the price clears it, since the
    // message spoke of the old text.
    PriceAlertForm form = app.price_alerts.form;
    const size_t listed = alerts_of(app.config.alerts, form.symbol).size();
    if (key.code == ui::KeyCode::Esc) return intents::ClosePopup{};
    if (key.code == ui::KeyCode::Enter) return enter(app);
    if (key.code == ui::KeyCode::Delete || is_char(key, U'd')) return remove(app);
    if (key.code == ui::KeyCode::Up) {
        if (listed == 0) return {};
        // Adding listed - 1 steps back by one without going below zero in unsigned arithmetic.
        // With three alerts, position 0 gives (0 + 2) % 3 = 2, so Up from the first row wraps to
        // the last; Down wraps the other way.
        form.selected = (std::min(form.selected, listed - 1) + listed - 1) % listed;
    } else if (key.code == ui::KeyCode::Down) {
        if (listed == 0) return {};
        form.selected = (std::min(form.selected, listed - 1) + 1) % listed;
    } else if (key.code == ui::KeyCode::Backspace) {
        pop_last_char(form.price);
        form.message.clear();
    } else if (key.code == ui::KeyCode::Char && is_text_key(key) &&
               ((key.ch >= U'0' && key.ch <= U'9') || key.ch == U'.')) {
        append_utf8(form.price, key.ch);
        form.message.clear();
    } else {
        return {};
    }
    return intents::EditAlertForm{std::move(form)};
}

void edit_price_alert_form(App& app, intents::EditAlertForm edit) {
    app.price_alerts.form = std::move(edit.form);
    if (edit.refusal_to_log) app.messages.log(std::move(*edit.refusal_to_log), app.clock(), MessageKind::Refusal);
}

// The alert is kept and its symbol watched (its row lists the alert, its
// quotes stream), then the file is saved.
void set_price_alert(App& app, const PriceAlert& alert, double last) {
    std::string done = alert_set_text(alert, last);
    // The watchlist is mentioned only when the symbol was really added; one already watched leaves
    // the text as it is.
    if (add_watch_symbol(app.config.watchlist.symbols, alert.symbol)) {
        done += " — " + alert.symbol + " joins the watchlist";
    }
    app.config.alerts.push_back(alert);
    // Asked once the watchlist and the alerts have both changed, so the requests follow the new
    // configuration.
    request_quotes(app);
    close_popup(app);
    save_config_saying(app, done, "Alert set for this session only, not saved");
}

// The alert is found by value, not by index, because the list may have changed since the key was
// decided. If it is gone, nothing is saved and the form stays as it was; of several equal alerts
// only the first goes. The alert passed in must not refer into app.config.alerts, as it is read
// again after the erase.
void remove_price_alert(App& app, const PriceAlert& alert, PriceAlertForm form) {
    const auto kept = std::find(app.config.alerts.begin(), app.config.alerts.end(), alert);
    if (kept == app.config.alerts.end()) return;
    app.config.alerts.erase(kept);
    request_quotes(app);  // a symbol followed only for its alert is let go
    save_config_saying(app, alert_removed_text(alert), "Alert removed for this session only, not saved");
    // Read after the save so that the popup repeats the words the footer then holds, whether or
    // not the file could be written.
    form.message = app.messages.footer();
    app.price_alerts.form = std::move(form);
}

namespace {

Line last_row(const App& app, const Palette& pal) {
    const PriceAlertForm& form = app.price_alerts.form;
    std::vector<Span> spans{{"  ", pal.base}, {form.symbol, pal.accent_bold}, {"  ", pal.base}};
    if (const std::optional<double> last = last_of(app, form.symbol)) {
        spans.push_back({"Last ", pal.label});
        spans.push_back({alert_price_text(*last), pal.text});
    } else {
        spans.push_back({"no last price yet", pal.label});
    }
    return Line(std::move(spans));
}

// The typed price and the side it would be set on.
Line price_row(const App& app, const Palette& pal) {
    const PriceAlertForm& form = app.price_alerts.form;
    std::vector<Span> spans{{"  Price ", pal.label}, {form.price + "▌", pal.input_focused}};
    // Runs on each draw, so the hint follows the typing. Text that is not yet a number, such as a
    // lone point, shows no hint.
    const std::optional<double> price = parse_decimal(form.price);
    const std::optional<AlertSide> side = price ? alert_side(*price, last_of(app, form.symbol)) : std::nullopt;
    if (side) {
        spans.push_back({fmt::format("  fires at {} or {}", alert_price_text(*price),
                                     *side == AlertSide::Above ? "higher" : "lower"),
                         pal.label});
    }
    return Line(std::move(spans));
}

void alert_rows(std::vector<Line>& lines, const App& app, const Palette& pal, size_t room) {
    const PriceAlertForm& form = app.price_alerts.form;
    const std::vector<size_t> rows = alerts_of(app.config.alerts, form.symbol);
    if (rows.empty()) {
        lines.emplace_back("  No alerts on " + form.symbol, pal.faint);
        return;
    }
    lines.emplace_back(fmt::format("  Alerts on {} ({})", form.symbol, rows.size()), pal.table_header);
    // The list keeps the selected alert in view when it is longer than the room.
    const size_t selected = std::min(form.selected, rows.size() - 1);
    const size_t shown = std::max<size_t>(room, 1);
    // Scrolls just far enough to put the selected alert on the last visible row. With room for 4
    // and position 6 selected, first is 6 + 1 - 4 = 3, so positions 3 to 6 show.
    const size_t first = selected < shown ? 0 : selected + 1 - shown;
    for (size_t i = first; i < rows.size() && i < first + shown; ++i) {
        const PriceAlert& alert = app.config.alerts[rows[i]];
        const std::string text = fmt::format("  {:<14}{}", alert_mark(alert), alert.fired ? "fired" : "waiting");
        const ui::Style style = i == selected ? pal.switcher_selected : alert.fired ? pal.faint : pal.text;
        lines.emplace_back(text, style);
    }
}

void render_price_alert(ui::Buffer& buf, ui::Rect inner, const App& app) {
    if (inner.height == 0) return;
    const Palette& pal = app.palette();
    const PriceAlertForm& form = app.price_alerts.form;
    std::vector<Line> bottom;
    if (form.message.empty()) {
        bottom.emplace_back("  Enter:set  ↑↓:select  d:delete  Esc:close", pal.label);
    } else {
        // Two columns are taken off for the indent added to each part, with a guard against
        // wrapping below zero on a very narrow popup.
        for (std::string& part : ui::wrap_words(form.message, inner.width > 2 ? uint16_t(inner.width - 2) : 0))
            bottom.emplace_back("  " + part, pal.text_bold);
    }
    std::vector<Line> lines{last_row(app, pal), price_row(app, pal), Line()};
    // Rows left for the list: the inner height less the rows above, its
    // title, a blank row and the bottom lines.
    const size_t used = lines.size() + 2 + bottom.size();
    // With an inner height of 10 and one bottom line, used is 3 + 2 + 1 = 6 and the list gets 4
    // rows. A longer message takes its rows from the list. The padding below then pushes the
    // bottom lines down to the last rows.
    alert_rows(lines, app, pal, inner.height > used ? inner.height - used : 0);
    while (lines.size() + bottom.size() < inner.height) lines.emplace_back();
    for (Line& line : bottom) lines.push_back(std::move(line));
    ui::render_paragraph(buf, inner, lines);
}

PopupSize price_alert_size(const App& app, ui::Rect screen) {
    const size_t listed = alerts_of(app.config.alerts, app.price_alerts.form.symbol).size();
    // Frame, last, price, blank, list title, the alerts, blank, key help.
    const size_t wanted = 2 + 3 + 1 + listed + 1 + 2;
    // The height grows with the list, up to the screen: three alerts want 12 rows. Two rows are
    // counted for the bottom, so a message wrapped to two lines still leaves room for the whole
    // list.
    return PopupSize{std::min<uint16_t>(screen.width, 64), uint16_t(std::min<size_t>(wanted, screen.height))};
}

}  // namespace

// No closed hook is needed, because open_price_alert replaces the whole form. The extern
// declaration in the header gives this const object the external linkage popup_ops() needs.
const PopupOps kPriceAlertPopup = {
    " Price Alert ", price_alert_size, render_price_alert, price_alert_key, nullptr,
};

}  // namespace tavrik::tui
