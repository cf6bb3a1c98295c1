#include "tui/forms/order_entry.h"

#include <algorithm>
#include <utility>

#include "tui/app.h"
#include "tui/quote_requests.h"
#include "tui/forms/stop_entry.h"
#include "tui/forms/suggestion_keys.h"
#include "tui/forms/text_input.h"
#include "tui/exposure_view.h"
#include "tui/model/loss_lock.h"
#include "tui/model/order_alerts.h"
#include "tui/model/order_limits.h"
#include "tui/model/position_effect.h"
#include "tui/model/positions.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_words.h"
#include "tui/model/symbol_search.h"
#include "tui/model/trade_steps.h"
#include "tui/quote_ages.h"
#include "tui/view/palette.h"
#include "tui/view/suggestion_list.h"

namespace tavrik::tui {

namespace {


// The symbol the form opens with: the selected row of the focused table,
// else the active symbol.
std::optional<std::string> preset_symbol(const App& app) {
    std::optional<std::string> symbol = app.selected_symbol();
    if (!symbol || symbol->empty()) symbol = app.screen.active_symbol;
    return symbol;
}

// The price a new order starts from: ask for a buy, bid for a sell, else last.
void prefill_price(OrderEntry& form, const AppState& state, const std::string& symbol) {
    if (const auto price = get_limit_price(state, symbol, !form.is_sell, std::nullopt)) {
        form.price = fmt::format("{:.2f}", *price);
    }
}

// A price the trader has not touched follows the quote of the symbol now
// in the form (empty without one, and for a stop kind), so it never keeps another symbol's
// price; one they typed or deleted in is never refilled, until the symbol
// changes.
void follow_quote(OrderEntry& form, const AppState& state) {
    const std::string symbol(trim(form.symbol));
    if (symbol != form.priced_symbol) {
        form.priced_symbol = symbol;
        form.price_typed = false;
    }
    if (form.price_typed) return;
    form.price.clear();
    // A stop limit's limit is set from its stop, not from the quote: the
    // quote's side would sell above (or buy below) a stop just crossed.
    if (!symbol.empty() && !form.stop_kind) prefill_price(form, state, symbol);
}

// The form's symbol first: asked for at every opening and change, also when
// it is the one followed already, so that a quote gone quiet wakes up.
void subscribe(App& app, const std::string& symbol) {
    app.market.subscribed.clear();
    request_quotes(app, symbol);
}

// Side, type and time in force: chosen, never typed.
bool is_choice(int field) {
    return field == OrderEntry::kSide || field == OrderEntry::kType || field == OrderEntry::kTimeInForce;
}

std::string* focused_text(OrderEntry& form) {
    switch (form.focused_field) {
        case OrderEntry::kSymbol: return &form.symbol;
        case OrderEntry::kQuantity: return &form.quantity;
        case OrderEntry::kPrice: return &form.price;
        case OrderEntry::kStop: return &form.stop_price;
        case OrderEntry::kTrail: return &form.trail;
        case OrderEntry::kOffset: return &form.limit_offset;
        default: return nullptr;
    }
}

void type_char(OrderEntry& form, char32_t ch) {
    if (form.focused_field == OrderEntry::kSymbol) {
        if (form.changing) return;  // a change keeps the order's symbol
        if (ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
        append_utf8(form.symbol, ch);
    } else if (std::string* text = focused_text(form)) {
        // A trail may be a percent: "1.5%", the sign last and once.
        const bool percent = form.focused_field == OrderEntry::kTrail && ch == U'%' && !text->ends_with('%');
        if (text->ends_with('%')) return;
        if ((ch >= U'0' && ch <= U'9') || ch == U'.' || percent) append_utf8(*text, ch);
    }
}

// A suggestion taken: its symbol is the form's, its quote asked at once,
// and the quantity is next.
void take_suggestion(intents::EditOrderForm& edit, const std::string& symbol) {
    OrderEntry& form = edit.form;
    form.symbol = symbol;
    form.symbol_typed_at.reset();
    form.focused_field = OrderEntry::kQuantity;
    edit.ask_quote = symbol;
}

// Letters typed in the Symbol field search for it as they come.
void symbol_edited(const App& app, intents::EditOrderForm& edit) {
    edit.form.symbol_typed_at = app.clock();
    edit.search = app.symbol_search;
    search_typed(*edit.search, trim(edit.form.symbol));
}

// A key for the Symbol field's open suggestions (↑ ↓, Esc, Enter or Tab on
// a chosen row): the form and the list as it left them; none when the key
// is the form's own.
std::optional<intents::EditOrderForm> suggestion_key(const App& app, const ui::KeyEvent& key) {
    const OrderEntry& form = app.screen.order_entry;
    if (form.focused_field != OrderEntry::kSymbol || form.changing) return std::nullopt;
    SymbolSearch search = app.symbol_search;
    ListKey list = suggestion_list_key(search, key);
    if (!list.used) return std::nullopt;
    intents::EditOrderForm edit{form};
    if (list.taken) take_suggestion(edit, *list.taken);
    edit.search = std::move(search);
    follow_quote(edit.form, app.state);
    return edit;
}

// Enter: the form's order for the apply step to send, or nothing when the
// form's message line says why not.
intents::EditOrderForm send_order(const App& app) {
    intents::EditOrderForm edit{app.screen.order_entry};
    OrderEntry& form = edit.form;
    Decision decision = decide_form_order(form, app.session.connected(), app.state, app.config.account, app.loss_lock(),
                                          exposure_book(app), app.session.broker_name == "dxtrade");
    if (!decision.status.empty()) {
        // The fat-finger guard's refusals ("Blocked: …") reach the footer too.
        if (decision.status.rfind("Blocked", 0) == 0) edit.refusal_to_footer = decision.status;
        else edit.refusal_to_log = decision.status;
        form.message = std::move(decision.status);
    }
    if (!decision.command) return edit;
    if (std::optional<std::string> wait = wait_for_switch(app.session.pending_switch, *decision.command)) {
        edit.refusal_to_log = *wait;
        form.message = std::move(*wait);
        return edit;
    }
    // The answer replaces this line when it comes (take_answer).
    form.message = "Sending " + describe(*decision.command) + "…";
    // A further Enter changes the order from what was asked for now.
    if (const auto* change = std::get_if<ModifyOrder>(&*decision.command)) form.changing = change->change;
    edit.send = std::move(*decision.command);
    return edit;
}

// The new price and quantity of a working order, checked on the tick and
// step as a new order is.
Decision decide_change(const OrderEntry& form, const AppState& state, const AccountConfig& limits,
                       std::optional<double> loss_lock, const ExposureBook& book) {
    OrderChange change = *form.changing;
    const std::optional<double> quantity = parse_decimal(form.quantity);
    if (!quantity || !(*quantity > 0)) return Decision::refuse("Enter valid quantity");
    const TradeSteps steps = trade_steps(state, change.symbol);
    if (std::optional<std::string> problem = quantity_problem(*quantity, change.symbol, steps)) {
        return Decision::refuse(std::move(*problem));
    }
    const std::optional<double> price = parse_decimal(form.price);
    if (!price || !(*price > 0)) return Decision::refuse("Enter valid price");
    if (std::optional<std::string> problem = price_off_tick(*price, change.symbol, steps)) {
        return Decision::refuse(std::move(*problem));
    }
    if (auto refused = order_limit_refusal(limits, change.symbol, *quantity, round_price(*price, steps))) {
        return Decision::refuse(std::move(*refused));
    }
    // At the daily loss limit a change that keeps or adds what the order
    // opens is refused (on DXtrade it is a new order): it goes only when the
    // order reduces the position, or shrinks.
    if (auto refused = loss_lock_refusal(
            loss_lock, {TradeKind::Change, change.side == "BUY", *quantity,
                        exposure_of(state.positions, book, change.symbol, change.order_id), change.quantity})) {
        return Decision::refuse(std::move(*refused));
    }
    change.quantity = *quantity;
    change.set_price(round_price(*price, steps));
    return Decision::send(ModifyOrder{std::move(change), ChangeOrigin::Form, price_digits(steps)});
}

}  // namespace

Decision decide_form_order(const OrderEntry& form, bool connected, const AppState& state,
                           const AccountConfig& limits, std::optional<double> loss_lock, const ExposureBook& book,
                           bool positions_by_effect) {
    if (!connected) return Decision::refuse("Not connected");
    if (form.changing) return decide_change(form, state, limits, loss_lock, book);
    const std::string symbol = upper_ascii(trim(form.symbol));
    if (symbol.empty()) return Decision::refuse("Enter symbol");
    const std::optional<double> quantity = parse_decimal(form.quantity);
    if (!quantity || !(*quantity > 0)) return Decision::refuse("Enter valid quantity");
    // What the instrument trades in: a size or price off its grid is refused
    // here, naming the step, rather than sent otherwise than typed.
    const TradeSteps steps = trade_steps(state, symbol);
    if (std::optional<std::string> problem = quantity_problem(*quantity, symbol, steps)) {
        return Decision::refuse(std::move(*problem));
    }
    if (form.stop_kind) return decide_form_stop(form, symbol, *quantity, steps, state, limits, loss_lock, book);
    std::optional<double> limit_price;
    if (!form.is_market) {
        limit_price = parse_decimal(form.price);
        if (!limit_price || !(*limit_price > 0)) return Decision::refuse("Enter valid price");
        if (std::optional<std::string> problem = price_off_tick(*limit_price, symbol, steps)) {
            return Decision::refuse(std::move(*problem));
        }
        limit_price = round_price(*limit_price, steps);  // the typed digits, free of float noise
    }
    // A market order is valued at the last known quote of its side.
    const std::optional<double> value_price =
        form.is_market ? get_limit_price(state, symbol, !form.is_sell, std::nullopt) : limit_price;
    if (auto refused = order_limit_refusal(limits, symbol, *quantity, value_price)) {
        return Decision::refuse(std::move(*refused));
    }
    const Exposure exposure = exposure_of(state.positions, book, symbol);
    if (auto refused = loss_lock_refusal(loss_lock, {TradeKind::Order, !form.is_sell, *quantity, exposure})) {
        return Decision::refuse(std::move(*refused));
    }
    EffectDecision effect = decide_effect(exposure, positions_by_effect, symbol, !form.is_sell, *quantity);
    if (effect.refusal) return Decision::refuse(std::move(*effect.refusal));
    return Decision::send(PlaceOrder{{symbol, form.is_sell ? "SELL" : "BUY", *quantity,
                                      form.is_market ? "MARKET" : "LIMIT", limit_price, form.is_gtc ? "GTC" : "DAY",
                                      price_digits(steps), std::move(effect.effect)},
                                     OrderOrigin::Form, state.current_account_id().value_or("")});
}

bool offers_stops(const App& app) { return app.session.broker_name != "dxtrade"; }

void open_order_entry(App& app, bool sell) {
    if (!app.session.handle) {
        app.messages.answer("Not connected — press c to connect", app.clock(), MessageKind::Refusal);
        return;
    }
    const std::optional<std::string> symbol = preset_symbol(app);
    app.screen.order_entry = OrderEntry{};
    search_typed(app.symbol_search, "");
    app.screen.order_entry.is_sell = sell;
    if (symbol) {
        app.screen.order_entry.symbol = *symbol;
        app.screen.order_entry.focused_field = OrderEntry::kQuantity;
        follow_quote(app.screen.order_entry, app.state);
        subscribe(app, *symbol);
    }
    app.screen.mode = Mode::OrderEntry;
}

void open_order_entry_for_change(App& app, const OrderChange& order) {
    if (!app.session.handle) {
        app.messages.answer("Not connected — press c to connect", app.clock(), MessageKind::Refusal);
        return;
    }
    const TradeSteps steps = trade_steps(app.state, order.symbol);
    app.screen.order_entry = OrderEntry{};
    search_typed(app.symbol_search, "");
    OrderEntry& form = app.screen.order_entry;
    form.changing = order;
    form.symbol = order.symbol;
    form.is_sell = order.side == "SELL";
    form.is_gtc = order.tif == "GTC";
    form.quantity = quantity_text(order.quantity);
    form.price = price_text(order.price(), steps);  // a stop's stop price
    // The order's own price, never the quote's.
    form.price_typed = true;
    form.priced_symbol = order.symbol;
    form.focused_field = OrderEntry::kPrice;
    form.message = fmt::format("Changing order {}: price and quantity, then Enter", order.order_id);
    subscribe(app, order.symbol);
    app.screen.mode = Mode::OrderEntry;
}

void toggle_oe_field(OrderEntry& form, bool stops, int step) {
    if (form.changing) return;  // side, type and time in force are the order's
    switch (form.focused_field) {
        case OrderEntry::kSide: form.is_sell = !form.is_sell; break;
        case OrderEntry::kType: cycle_order_type(form, stops, step); break;
        case OrderEntry::kTimeInForce: form.is_gtc = !form.is_gtc; break;
        default: break;
    }
}

const std::vector<KeyHelp>& order_entry_key_help() {
    static const std::vector<KeyHelp> help = {
        {"Tab Shift+Tab", "next / previous field"},
        {"↑ ↓ Enter Tab", "Symbol: choose a suggestion and take it"},
        {"← → Space", "toggle side, type and time in force"},
        {"Type", "also STOP, STOP LIMIT, TRAIL, TRAIL LIMIT (IBKR)"},
        {"Trail", "an amount, or a percent such as 1.5%"},
        {"Backspace", "delete the last character"},
        {"Enter", "send the order (the form stays open)"},
        {"Esc", "close the suggestions, else the form"},
    };
    return help;
}

Intent order_entry_key(const App& app, const ui::KeyEvent& key) {
    if (std::optional<intents::EditOrderForm> listed = suggestion_key(app, key)) return std::move(*listed);
    if (key.code == ui::KeyCode::Esc) return intents::ClosePopup{};
    if (key.code == ui::KeyCode::Enter) return send_order(app);
    intents::EditOrderForm edit{app.screen.order_entry};
    OrderEntry& form = edit.form;
    switch (key.code) {
        case ui::KeyCode::Left: toggle_oe_field(form, offers_stops(app), -1); break;
        case ui::KeyCode::Right: toggle_oe_field(form, offers_stops(app)); break;
        case ui::KeyCode::Char:
            if (!is_text_key(key)) break;
            if (key.ch == U' ' && is_choice(form.focused_field)) toggle_oe_field(form, offers_stops(app));
            else type_char(form, key.ch);
            if (form.focused_field == OrderEntry::kPrice) form.price_typed = true;
            if (form.focused_field == OrderEntry::kSymbol && !form.changing) symbol_edited(app, edit);
            break;
        case ui::KeyCode::Backspace:
            if (std::string* text = focused_text(form)) pop_last_char(*text);
            if (form.focused_field == OrderEntry::kPrice) form.price_typed = true;
            if (form.focused_field == OrderEntry::kSymbol && !form.changing) symbol_edited(app, edit);
            break;
        case ui::KeyCode::Tab:
            if (form.focused_field == OrderEntry::kSymbol && !form.symbol.empty()) {
                edit.ask_quote = form.symbol;
                form.symbol_typed_at.reset();
            }
            if (search_open(app.symbol_search)) {  // the list is the Symbol field's
                edit.search = app.symbol_search;
                close_search(*edit.search);
            }
            form.focused_field = next_field(form, key.shift ? -1 : 1);
            break;
        default: break;
    }
    follow_quote(form, app.state);
    return edit;
}

void ask_form_quote(App& app, const std::string& symbol) { subscribe(app, symbol); }

void order_entry_tick(App& app) {
    if (app.screen.mode != Mode::OrderEntry) return;
    OrderEntry& form = app.screen.order_entry;
    if (form.symbol_typed_at && app.clock() - *form.symbol_typed_at >= kSymbolQuoteDelay) {
        form.symbol_typed_at.reset();
        const std::string symbol(trim(form.symbol));
        if (!symbol.empty()) subscribe(app, symbol);
    }
}

// ---- drawing ----

namespace {

using ui::Line;
using ui::Span;

Line quote_row(const OrderEntry& form, const App& app, const Palette& pal) {
    const AppState& state = app.state;
    if (form.symbol.empty()) return Line("  type a symbol, then Tab to Qty", pal.label);
    std::vector<Span> spans{{"  ", pal.base}, {form.symbol, pal.accent_bold}};
    if (app.market.unknown_symbols.count(std::string(trim(form.symbol)))) {
        spans.push_back({"  unknown symbol", pal.negative});
        return Line(std::move(spans));
    }
    const auto it = state.quotes.find(form.symbol);
    if (it == state.quotes.end()) {
        spans.push_back({"  no quote yet", pal.label});
        return Line(std::move(spans));
    }
    const PriceQuote& quote = it->second;
    spans.push_back({"  ", pal.base});
    if (quote.bid) {
        spans.push_back({"Bid ", pal.label});
        spans.push_back({fmt::format("{:.2f}", *quote.bid), pal.positive});
        spans.push_back({"  ", pal.base});
    }
    if (quote.ask) {
        spans.push_back({"Ask ", pal.label});
        spans.push_back({fmt::format("{:.2f}", *quote.ask), pal.negative});
        spans.push_back({"  ", pal.base});
    }
    if (quote.last) {
        spans.push_back({"Last ", pal.label});
        spans.push_back({fmt::format("{:.2f}", *quote.last), pal.text});
    }
    if (const std::optional<int64_t> age = shown_quote_age_s(app, form.symbol)) {
        spans.push_back({fmt::format("  · {} s old", *age), pal.stale});
    }
    return Line(std::move(spans));
}

Span text_field(const std::string& text, size_t width, bool focused, const Palette& pal) {
    std::string padded = fmt::format("{:<{}}", text, width);
    if (!focused) return {std::move(padded), pal.text};
    padded.erase(padded.find_last_not_of(' ') + 1);
    return {padded + "▌", pal.input_focused};
}

// The symbol and quantity, then the fields the order's type takes: a
// limit's price, a stop's stop price (and a stop limit's limit), a trail
// (and a trail limit's offset). A change of a stop names its price Stop.
Line fields_row(const OrderEntry& form, const Palette& pal) {
    std::vector<Span> spans{
        {"  Symbol ", pal.label},
        text_field(form.symbol, 12, form.focused_field == OrderEntry::kSymbol, pal),
        {"   Qty ", pal.label},
        text_field(form.quantity, 8, form.focused_field == OrderEntry::kQuantity, pal),
    };
    const auto field = [&](const char* label, const std::string& text, size_t width, int which) {
        if (!field_applies(form, which)) return;
        spans.push_back({label, pal.label});
        spans.push_back(text_field(text, width, form.focused_field == which, pal));
    };
    field("   Stop ", form.stop_price, 10, OrderEntry::kStop);
    field("   Trail ", form.trail, 8, OrderEntry::kTrail);
    const bool stop_change = form.changing && form.changing->stop_price;
    field(form.stop_kind ? "   Limit " : stop_change ? "   Stop " : "   Price ", form.price, 10, OrderEntry::kPrice);
    field("   Offset ", form.limit_offset, 8, OrderEntry::kOffset);
    return Line(std::move(spans));
}

// One pair of choices: the chosen one on its colour, the other white while
// the pair has the focus and gray otherwise.
void choice_pair(std::vector<Span>& spans, const char* first, ui::Style first_chosen, const char* second,
                 ui::Style second_chosen_style, bool second_chosen, bool focused, const Palette& pal) {
    const ui::Style idle = focused ? pal.text : pal.label;
    spans.push_back({first, second_chosen ? idle : first_chosen});
    spans.push_back({"|", pal.label});
    spans.push_back({second, second_chosen ? second_chosen_style : idle});
}

Line choices_row(const OrderEntry& form, bool stops, const Palette& pal) {
    std::vector<Span> spans{{"  Side ", pal.label}};
    choice_pair(spans, " BUY ", pal.buy_chosen, " SELL ", pal.sell_chosen, form.is_sell,
                form.focused_field == OrderEntry::kSide, pal);
    spans.push_back({"    Type ", pal.label});
    const bool type_focused = form.focused_field == OrderEntry::kType;
    if (stops) {
        // Six types do not fit side by side: the chosen one, ← → for the others.
        const ui::Style arrows = type_focused ? pal.text : pal.label;
        spans.push_back({"◂", arrows});
        spans.push_back({" " + order_type_name(form) + " ", pal.type_chosen});
        spans.push_back({"▸", arrows});
    } else {
        choice_pair(spans, " LIMIT ", pal.type_chosen, " MARKET ", pal.type_chosen, form.is_market, type_focused, pal);
    }
    spans.push_back({"    TIF ", pal.label});
    choice_pair(spans, " DAY ", pal.tif_chosen, " GTC ", pal.tif_chosen, form.is_gtc,
                form.focused_field == OrderEntry::kTimeInForce, pal);
    spans.push_back({"    ", pal.base});
    spans.push_back({" SEND ", pal.send});
    return Line(std::move(spans));
}

// The key help, or the form's message wrapped over the last two rows.
std::vector<Line> message_rows(const OrderEntry& form, const Palette& pal, uint16_t width, bool flashing) {
    if (form.message.empty()) return {Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", pal.label)};
    ui::Style style = pal.text_bold;
    style.reverse = flashing;
    std::vector<Line> rows;
    for (std::string& part : ui::wrap_words(form.message, width > 2 ? uint16_t(width - 2) : 0)) {
        rows.emplace_back("  " + part, style);
    }
    return rows;
}

}  // namespace

void render_order_entry(ui::Buffer& buf, ui::Rect inner, const App& app) {
    const OrderEntry& form = app.screen.order_entry;
    const Palette& pal = app.palette();
    std::vector<Line> lines{quote_row(form, app, pal), Line(), fields_row(form, pal),
                            choices_row(form, offers_stops(app), pal)};
    const bool flashing = flash_shown(form.message_flash_until, app.clock());
    for (Line& line : message_rows(form, pal, inner.width, flashing)) lines.push_back(std::move(line));
    ui::render_paragraph(buf, inner, lines);
    // The suggestions hang under the Symbol field ("  Symbol " is 9 columns),
    // over the rows below it.
    if (form.focused_field == OrderEntry::kSymbol && inner.width > 8) {
        const uint16_t x = uint16_t(inner.x + 8);
        draw_suggestion_list(buf, x, uint16_t(inner.y + 3), uint16_t(inner.right() - x), app.symbol_search, pal);
    }
}

namespace {

// A broker that streams the quotes of one symbol at a time follows the
// form's symbol; the hotkeys need the active symbol's quotes again.
void follow_active_symbol_again(App& app) {
    close_search(app.symbol_search);
    if (app.screen.active_symbol && *app.screen.active_symbol != app.screen.order_entry.symbol) request_quotes(app);
}

}  // namespace

const PopupOps kOrderEntryPopup = {
    " Order Entry ",
    [](const App&, ui::Rect screen) {
        return PopupSize{std::min<uint16_t>(screen.width > 4 ? screen.width - 4 : 0, 86), 8};
    },
    render_order_entry,
    order_entry_key,
    follow_active_symbol_again,
};

}  // namespace tavrik::tui
