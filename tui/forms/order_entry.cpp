#include "tui/forms/order_entry.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/forms/text_input.h"
#include "tui/keys/trade_failure.h"
#include "tui/model/limit_price.h"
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

void subscribe(App& app, const std::string& symbol) {
    if (app.handle) (void)app.handle->subscribe_quotes({symbol});  // a failed subscription is harmless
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
    std::optional<double> limit_price;
    if (!form.is_market) {
        limit_price = parse_decimal(form.price);
        if (!limit_price || !(*limit_price > 0)) {
            form.message = "Enter valid price";
            return;
        }
    }
    const Result<std::string> placed =
        app.handle->place_order(symbol, form.is_sell ? "SELL" : "BUY", *quantity, form.is_market ? "MARKET" : "LIMIT",
                                limit_price, form.is_gtc ? "GTC" : "DAY", std::nullopt, std::nullopt);
    if (placed) {
        form.message = "Sent: " + *placed;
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
        prefill_price(app.order_entry, app.state, *symbol);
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

void order_entry_key(App& app, const ui::KeyEvent& key) {
    OrderEntry& form = app.order_entry;
    switch (key.code) {
        case ui::KeyCode::Esc: close_popup(app); return;
        case ui::KeyCode::Enter: send_order(app); return;
        case ui::KeyCode::Left:
        case ui::KeyCode::Right: toggle_oe_field(app); break;
        case ui::KeyCode::Char:
            if (key.ch == U' ' && form.focused_field >= OrderEntry::kSide) toggle_oe_field(app);
            else type_char(form, key.ch);
            break;
        case ui::KeyCode::Backspace:
            if (std::string* text = focused_text(form)) pop_last_char(*text);
            break;
        case ui::KeyCode::Tab:
            if (form.focused_field == OrderEntry::kSymbol && !form.symbol.empty()) subscribe(app, form.symbol);
            form.focused_field =
                (form.focused_field + (key.shift ? OrderEntry::kFieldCount - 1 : 1)) % OrderEntry::kFieldCount;
            break;
        default: break;
    }
    // The price follows the first quote that arrives until one is typed.
    if (form.price.empty() && !form.symbol.empty()) prefill_price(form, app.state, form.symbol);
}

// ---- drawing ----

namespace {

using ui::Line;
using ui::Span;
namespace pal = palette;

Line quote_row(const OrderEntry& form, const AppState& state) {
    if (form.symbol.empty()) return Line("  type a symbol, then Tab to Qty", pal::kLabel);
    std::vector<Span> spans{{"  ", pal::kDefault}, {form.symbol, pal::kAccentBold}};
    const auto it = state.quotes.find(form.symbol);
    if (it == state.quotes.end()) {
        spans.push_back({"  no quote yet", pal::kLabel});
        return Line(std::move(spans));
    }
    const PriceQuote& quote = it->second;
    spans.push_back({"  ", pal::kDefault});
    if (quote.bid) {
        spans.push_back({"Bid ", pal::kLabel});
        spans.push_back({fmt::format("{:.2f}", *quote.bid), pal::kPositive});
        spans.push_back({"  ", pal::kDefault});
    }
    if (quote.ask) {
        spans.push_back({"Ask ", pal::kLabel});
        spans.push_back({fmt::format("{:.2f}", *quote.ask), pal::kNegative});
        spans.push_back({"  ", pal::kDefault});
    }
    if (quote.last) {
        spans.push_back({"Last ", pal::kLabel});
        spans.push_back({fmt::format("{:.2f}", *quote.last), pal::kText});
    }
    return Line(std::move(spans));
}

Span text_field(const std::string& text, size_t width, bool focused) {
    std::string padded = fmt::format("{:<{}}", text, width);
    if (!focused) return {std::move(padded), pal::kText};
    padded.erase(padded.find_last_not_of(' ') + 1);
    return {padded + "▌", pal::kInputFocused};
}

Line fields_row(const OrderEntry& form) {
    return Line(std::vector<Span>{
        {"  Symbol ", pal::kLabel},
        text_field(form.symbol, 12, form.focused_field == OrderEntry::kSymbol),
        {"   Qty ", pal::kLabel},
        text_field(form.quantity, 8, form.focused_field == OrderEntry::kQuantity),
        {"   Price ", pal::kLabel},
        text_field(form.price, 10, form.focused_field == OrderEntry::kPrice),
    });
}

// One pair of choices: the chosen one on its colour, the other white while
// the pair has the focus and gray otherwise.
void choice_pair(std::vector<Span>& spans, const char* first, ui::Style first_chosen, const char* second,
                 ui::Style second_chosen_style, bool second_chosen, bool focused) {
    const ui::Style idle = focused ? pal::kText : pal::kLabel;
    spans.push_back({first, second_chosen ? idle : first_chosen});
    spans.push_back({"|", pal::kLabel});
    spans.push_back({second, second_chosen ? second_chosen_style : idle});
}

Line choices_row(const OrderEntry& form) {
    std::vector<Span> spans{{"  Side ", pal::kLabel}};
    choice_pair(spans, " BUY ", pal::kBuyChosen, " SELL ", pal::kSellChosen, form.is_sell,
                form.focused_field == OrderEntry::kSide);
    spans.push_back({"    Type ", pal::kLabel});
    choice_pair(spans, " LIMIT ", pal::kTypeChosen, " MARKET ", pal::kTypeChosen, form.is_market,
                form.focused_field == OrderEntry::kType);
    spans.push_back({"    TIF ", pal::kLabel});
    choice_pair(spans, " DAY ", pal::kTifChosen, " GTC ", pal::kTifChosen, form.is_gtc,
                form.focused_field == OrderEntry::kTimeInForce);
    spans.push_back({"    ", pal::kDefault});
    spans.push_back({" SEND ", pal::kSend});
    return Line(std::move(spans));
}

Line message_row(const OrderEntry& form) {
    if (!form.message.empty()) return Line("  " + form.message, pal::kTextBold);
    return Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", pal::kLabel);
}

}  // namespace

void render_order_entry(ui::Buffer& buf, ui::Rect inner, const App& app) {
    const OrderEntry& form = app.order_entry;
    ui::render_paragraph(buf, inner,
                         {quote_row(form, app.state), Line(), fields_row(form), choices_row(form),
                          message_row(form), Line()});
}

const PopupOps kOrderEntryPopup = {
    " Order Entry ",
    [](const App&, ui::Rect screen) {
        return PopupSize{std::min<uint16_t>(screen.width > 4 ? screen.width - 4 : 0, 86), 8};
    },
    render_order_entry,
    order_entry_key,
    nullptr,
};

}  // namespace tavrik::tui
