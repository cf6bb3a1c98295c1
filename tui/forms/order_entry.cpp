#include "tui/forms/order_entry.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/quote_requests.h"
#include "tui/forms/text_input.h"
#include "tui/keys/trade_failure.h"
#include "tui/keys/order_limits.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_words.h"
#include "tui/model/trade_steps.h"
#include "tui/quote_ages.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {


// The symbol the form opens with: the selected row of the focused table,
// else the active symbol.
std::optional<std::string> preset_symbol(const App& app) {
    std::optional<std::string> symbol = app.selected_symbol();
    if (!symbol || symbol->empty()) symbol = app.active_symbol;
    return symbol;
}

// The price a new order starts from: ask for a buy, bid for a sell, else last.
void prefill_price(OrderEntry& form, const AppState& state, const std::string& symbol) {
    if (const auto price = get_limit_price(state, symbol, !form.is_sell, std::nullopt)) {
        form.price = fmt::format("{:.2f}", *price);
    }
}

// A price the trader has not touched follows the quote of the symbol now
// in the form (empty without one), so it never keeps another symbol's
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
    if (!symbol.empty()) prefill_price(form, state, symbol);
}

// The form's symbol first: asked for at every opening and change, also when
// it is the one followed already, so that a quote gone quiet wakes up.
void subscribe(App& app, const std::string& symbol) {
    app.subscribed.clear();
    request_quotes(app, symbol);
}

std::string* focused_text(OrderEntry& form) {
    switch (form.focused_field) {
        case OrderEntry::kSymbol: return &form.symbol;
        case OrderEntry::kQuantity: return &form.quantity;
        case OrderEntry::kPrice: return &form.price;
        default: return nullptr;
    }
}

void type_char(OrderEntry& form, char32_t ch) {
    if (form.focused_field == OrderEntry::kSymbol) {
        if (ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
        append_utf8(form.symbol, ch);
    } else if (form.focused_field == OrderEntry::kQuantity || form.focused_field == OrderEntry::kPrice) {
        if ((ch >= U'0' && ch <= U'9') || ch == U'.') append_utf8(*focused_text(form), ch);
    }
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void send_order(App& app) {
    OrderEntry& form = app.order_entry;
    if (!app.handle) {
        form.message = "Not connected";
        return;
    }
    const std::string symbol = upper_ascii(trim(form.symbol));
    if (symbol.empty()) {
        form.message = "Enter symbol";
        return;
    }
    const std::optional<double> quantity = parse_decimal(form.quantity);
    if (!quantity || !(*quantity > 0)) {
        form.message = "Enter valid quantity";
        return;
    }
    // What the instrument trades in: a size or price off its grid is refused
    // here, naming the step, rather than sent otherwise than typed.
    const TradeSteps steps = trade_steps(app.state, symbol);
    if (const std::optional<std::string> problem = quantity_problem(*quantity, symbol, steps)) {
        form.message = *problem;
        return;
    }
    std::optional<double> limit_price;
    if (!form.is_market) {
        limit_price = parse_decimal(form.price);
        if (!limit_price || !(*limit_price > 0)) {
            form.message = "Enter valid price";
            return;
        }
        if (const std::optional<std::string> problem = price_off_tick(*limit_price, symbol, steps)) {
            form.message = *problem;
            return;
        }
        limit_price = round_price(*limit_price, steps);  // the typed digits, free of float noise
    }
    // A market order is valued at the last known quote of its side.
    const std::optional<double> value_price =
        form.is_market ? get_limit_price(app.state, symbol, !form.is_sell, std::nullopt) : limit_price;
    if (refuse_over_limits(app, symbol, *quantity, value_price)) {
        form.message = app.status_message;
        return;
    }
    const Result<std::string> placed =
        app.handle->place_order(symbol, form.is_sell ? "SELL" : "BUY", *quantity, form.is_market ? "MARKET" : "LIMIT",
                                limit_price, form.is_gtc ? "GTC" : "DAY", std::nullopt, std::nullopt);
    if (placed) {
        const std::optional<std::string> shown_price =
            limit_price ? std::optional<std::string>(price_text(*limit_price, steps)) : std::nullopt;
        form.message = placed_text(form.is_sell ? "Sell" : "Buy", symbol, quantity_text(*quantity), shown_price, *placed);
        return;
    }
    const std::string label = fmt::format("{} {}", form.is_sell ? "Sell" : "Buy", symbol);
    form.message = trade_failure_text(app, {label, "the order may have been placed", "Error: "}, placed.error());
}

}  // namespace

void open_order_entry(App& app, bool sell) {
    if (!app.handle) {
        app.status_message = "Not connected — press c to connect";
        return;
    }
    const std::optional<std::string> symbol = preset_symbol(app);
    app.order_entry = OrderEntry{};
    app.order_entry.is_sell = sell;
    if (symbol) {
        app.order_entry.symbol = *symbol;
        app.order_entry.focused_field = OrderEntry::kQuantity;
        follow_quote(app.order_entry, app.state);
        subscribe(app, *symbol);
    }
    app.mode = Mode::OrderEntry;
}

void toggle_oe_field(App& app) {
    OrderEntry& form = app.order_entry;
    switch (form.focused_field) {
        case OrderEntry::kSide: form.is_sell = !form.is_sell; break;
        case OrderEntry::kType: form.is_market = !form.is_market; break;
        case OrderEntry::kTimeInForce: form.is_gtc = !form.is_gtc; break;
        default: break;
    }
}

const std::vector<KeyHelp>& order_entry_key_help() {
    static const std::vector<KeyHelp> help = {
        {"Tab Shift+Tab", "next / previous field"},
        {"← → Space", "toggle side, type and time in force"},
        {"Backspace", "delete the last character"},
        {"Enter", "send the order (the form stays open)"},
        {"Esc", "close the form"},
    };
    return help;
}

void order_entry_key(App& app, const ui::KeyEvent& key) {
    OrderEntry& form = app.order_entry;
    switch (key.code) {
        case ui::KeyCode::Esc: close_popup(app); return;
        case ui::KeyCode::Enter: send_order(app); return;
        case ui::KeyCode::Left:
        case ui::KeyCode::Right: toggle_oe_field(app); break;
        case ui::KeyCode::Char:
            if (!is_text_key(key)) break;
            if (key.ch == U' ' && form.focused_field >= OrderEntry::kSide) toggle_oe_field(app);
            else type_char(form, key.ch);
            if (form.focused_field == OrderEntry::kPrice) form.price_typed = true;
            break;
        case ui::KeyCode::Backspace:
            if (std::string* text = focused_text(form)) pop_last_char(*text);
            if (form.focused_field == OrderEntry::kPrice) form.price_typed = true;
            break;
        case ui::KeyCode::Tab:
            if (form.focused_field == OrderEntry::kSymbol && !form.symbol.empty()) subscribe(app, form.symbol);
            form.focused_field =
                (form.focused_field + (key.shift ? OrderEntry::kFieldCount - 1 : 1)) % OrderEntry::kFieldCount;
            break;
        default: break;
    }
    follow_quote(form, app.state);
}

// ---- drawing ----

namespace {

using ui::Line;
using ui::Span;

Line quote_row(const OrderEntry& form, const App& app, const Palette& pal) {
    const AppState& state = app.state;
    if (form.symbol.empty()) return Line("  type a symbol, then Tab to Qty", pal.label);
    std::vector<Span> spans{{"  ", pal.base}, {form.symbol, pal.accent_bold}};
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

Line fields_row(const OrderEntry& form, const Palette& pal) {
    return Line(std::vector<Span>{
        {"  Symbol ", pal.label},
        text_field(form.symbol, 12, form.focused_field == OrderEntry::kSymbol, pal),
        {"   Qty ", pal.label},
        text_field(form.quantity, 8, form.focused_field == OrderEntry::kQuantity, pal),
        {"   Price ", pal.label},
        text_field(form.price, 10, form.focused_field == OrderEntry::kPrice, pal),
    });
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

Line choices_row(const OrderEntry& form, const Palette& pal) {
    std::vector<Span> spans{{"  Side ", pal.label}};
    choice_pair(spans, " BUY ", pal.buy_chosen, " SELL ", pal.sell_chosen, form.is_sell,
                form.focused_field == OrderEntry::kSide, pal);
    spans.push_back({"    Type ", pal.label});
    choice_pair(spans, " LIMIT ", pal.type_chosen, " MARKET ", pal.type_chosen, form.is_market,
                form.focused_field == OrderEntry::kType, pal);
    spans.push_back({"    TIF ", pal.label});
    choice_pair(spans, " DAY ", pal.tif_chosen, " GTC ", pal.tif_chosen, form.is_gtc,
                form.focused_field == OrderEntry::kTimeInForce, pal);
    spans.push_back({"    ", pal.base});
    spans.push_back({" SEND ", pal.send});
    return Line(std::move(spans));
}

// The key help, or the form's message wrapped over the last two rows.
std::vector<Line> message_rows(const OrderEntry& form, const Palette& pal, uint16_t width) {
    if (form.message.empty()) return {Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", pal.label)};
    std::vector<Line> rows;
    for (std::string& part : ui::wrap_words(form.message, width > 2 ? uint16_t(width - 2) : 0)) {
        rows.emplace_back("  " + part, pal.text_bold);
    }
    return rows;
}

}  // namespace

void render_order_entry(ui::Buffer& buf, ui::Rect inner, const App& app) {
    const OrderEntry& form = app.order_entry;
    const Palette& pal = app.palette();
    std::vector<Line> lines{quote_row(form, app, pal), Line(), fields_row(form, pal), choices_row(form, pal)};
    for (Line& line : message_rows(form, pal, inner.width)) lines.push_back(std::move(line));
    ui::render_paragraph(buf, inner, lines);
}

namespace {

// A broker that streams the quotes of one symbol at a time follows the
// form's symbol; the hotkeys need the active symbol's quotes again.
void follow_active_symbol_again(App& app) {
    if (app.active_symbol && *app.active_symbol != app.order_entry.symbol) request_quotes(app);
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
