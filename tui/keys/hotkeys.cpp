#include "tui/keys/hotkeys.h"

#include <cmath>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/keys/order_limits.h"
#include "tui/keys/trade_failure.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_words.h"
#include "tui/model/positions.h"
#include "tui/model/trade_steps.h"
#include "tui/quote_ages.h"

namespace tavrik::tui {

std::optional<Hotkey> parse_hotkey(std::string_view text) {
    Hotkey hotkey;
    // Every part before the last "+" is a modifier word.
    size_t start = 0;
    for (size_t plus = text.find('+'); plus != std::string_view::npos; plus = text.find('+', start)) {
        const std::string_view word = text.substr(start, plus - start);
        if (word == "Shift") hotkey.shift = true;
        else if (word == "Alt") hotkey.alt = true;
        else if (word == "Ctrl") hotkey.ctrl = true;
        start = plus + 1;
    }
    const std::string_view key = text.substr(start);
    static constexpr std::pair<std::string_view, ui::KeyCode> kNamed[] = {
        {"Enter", ui::KeyCode::Enter}, {"Esc", ui::KeyCode::Esc},   {"Tab", ui::KeyCode::Tab},
        {"Backspace", ui::KeyCode::Backspace}, {"Up", ui::KeyCode::Up}, {"Down", ui::KeyCode::Down},
        {"Left", ui::KeyCode::Left},   {"Right", ui::KeyCode::Right},
    };
    if (key.size() == 1 && static_cast<unsigned char>(key[0]) < 0x80) {
        hotkey.ch = static_cast<unsigned char>(key[0]);
        return hotkey;
    }
    if (key == "Space") {
        hotkey.ch = U' ';
        return hotkey;
    }
    for (const auto& [name, code] : kNamed) {
        if (key == name) {
            hotkey.code = code;
            return hotkey;
        }
    }
    return std::nullopt;
}

bool hotkey_matches(const Hotkey& hotkey, const ui::KeyEvent& key) {
    if (hotkey.code != key.code) return false;
    if (hotkey.code == ui::KeyCode::Char && hotkey.ch != key.ch) return false;
    if (hotkey.ctrl != key.ctrl || hotkey.alt != key.alt) return false;
    return hotkey.shift == key.shift || hotkey.shift;  // the event's set, or it plus Shift
}

const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const ui::KeyEvent& key) {
    for (const HotkeyBinding& binding : bindings) {
        const std::optional<Hotkey> hotkey = parse_hotkey(binding.key);
        if (hotkey && hotkey_matches(*hotkey, key)) return &binding;
    }
    return nullptr;
}

std::optional<std::string> hotkey_quantity_problem(const HotkeyBinding& binding) {
    if (binding.action != "limit_buy" && binding.action != "limit_sell") return std::nullopt;
    const double quantity = binding.quantity.value_or(1.0);
    if (std::isfinite(quantity) && quantity > 0) return std::nullopt;
    return ::fmt::format("quantity {} is not a positive number", quantity);
}

std::vector<std::string> hotkey_quantity_warnings(const std::vector<HotkeyBinding>& bindings) {
    std::vector<std::string> lines;
    for (const HotkeyBinding& binding : bindings) {
        if (const std::optional<std::string> problem = hotkey_quantity_problem(binding)) {
            lines.push_back(::fmt::format("hotkey {} ({}): {}; the key will be refused until the configuration is fixed",
                                          binding.key, binding.action, *problem));
        }
    }
    return lines;
}

namespace {

// A price taken from a quote that has gone quiet is no price at all.
bool refuse_stale_quote(App& app, const std::string& symbol) {
    std::optional<std::string> refusal = stale_quote_refusal(app, symbol);
    if (!refusal) return false;
    app.status_message = std::move(*refusal);
    return true;
}

void limit_order(App& app, const std::string& symbol, const HotkeyBinding& binding, bool buy) {
    if (const std::optional<std::string> problem = hotkey_quantity_problem(binding)) {
        app.status_message =
            ::fmt::format("Hotkey {} refused: {} — fix its quantity in the configuration", binding.key, *problem);
        return;
    }
    const TradeSteps steps = trade_steps(app.state, symbol);
    const double quantity = binding.quantity.value_or(1.0);
    if (const std::optional<std::string> problem = quantity_problem(quantity, symbol, steps)) {
        app.status_message = ::fmt::format("Hotkey {} refused: {} — nothing sent", binding.key, *problem);
        return;
    }
    const std::optional<double> quoted = get_limit_price(app.state, symbol, buy, binding.price_offset);
    if (!quoted) {
        app.status_message = ::fmt::format("No quote for {} — press r", symbol);
        return;
    }
    // The quote plus the offset, on the instrument's tick: what is shown is what is sent.
    const std::optional<double> price = round_price(*quoted, steps);
    if (refuse_stale_quote(app, symbol) || refuse_over_limits(app, symbol, quantity, price)) return;
    const std::string shown_quantity = quantity_text(quantity);
    const std::string shown_price = price_text(*price, steps);
    debug_log("hotkey {} {} x{} @ {}", binding.action, symbol, shown_quantity, shown_price);
    const Result<std::string> placed = app.handle->place_order(symbol, buy ? "BUY" : "SELL", quantity, "LIMIT", price,
                                                               "DAY", std::nullopt, std::nullopt);
    const char* side = buy ? "Buy" : "Sell";
    if (placed) {
        app.status_message = placed_text(side, symbol, shown_quantity, shown_price, *placed);
        return;
    }
    const std::string label = ::fmt::format("{} {}", side, symbol);
    const std::string prefix = ::fmt::format("{} error: ", side);
    app.status_message =
        trade_failure_text(app, {label, "the order may have been placed", prefix}, placed.error());
}

void close_position(App& app, const std::string& symbol) {
    const Position* position = find_position(app.state.positions, symbol);
    if (!position) {
        app.status_message = "No open position in " + symbol;
        return;
    }
    if (refuse_close_over_limits(app, *position, symbol)) return;
    debug_log("hotkey close_position {}", symbol);
    const Result<std::string> closed = app.handle->close_position(position_id(*position), symbol);
    if (closed) {
        app.status_message = "Closing " + symbol;
        return;
    }
    app.status_message = trade_failure_text(app, {"Close " + symbol, "the position may have been closed", "Close error: "},
                                            closed.error());
}

// Half the position against the side that reduces it (see half_close_quantity),
// rounded down to what the instrument trades.
void close_half(App& app, const std::string& symbol) {
    const Position* position = find_position(app.state.positions, symbol);
    if (!position) {
        app.status_message = "No open position in " + symbol;
        return;
    }
    const double held = held_quantity(*position);
    const double half = half_close_quantity(held);
    if (half == 0.0) {  // no quantity to take half of
        app.status_message = "No open position in " + symbol;
        return;
    }
    const TradeSteps steps = trade_steps(app.state, symbol);
    const double quantity = round_quantity_down(half, steps);
    if (!(quantity > 0.0)) {
        app.status_message = ::fmt::format("Close ½ {}: half of {} is less than {} trades — nothing sent", symbol,
                                           quantity_text(std::fabs(held)), symbol);
        return;
    }
    const bool buy = held < 0;
    const std::optional<double> quoted = get_limit_price(app.state, symbol, buy, std::nullopt);
    if (!quoted) {
        app.status_message = ::fmt::format("No quote for {} — press r", symbol);
        return;
    }
    const std::optional<double> price = round_price(*quoted, steps);
    if (refuse_stale_quote(app, symbol) || refuse_over_limits(app, symbol, quantity, price)) return;
    const std::string shown_quantity = quantity_text(quantity);
    const std::string shown_price = price_text(*price, steps);
    debug_log("hotkey close_half {} x{} @ {}", symbol, shown_quantity, shown_price);
    const Result<std::string> placed = app.handle->place_order(symbol, buy ? "BUY" : "SELL", quantity, "LIMIT", price,
                                                               "DAY", std::nullopt, std::nullopt);
    if (placed) {
        app.status_message = placed_text("Close ½", symbol, shown_quantity, shown_price, *placed);
        return;
    }
    app.status_message = trade_failure_text(
        app, {"Close ½ " + symbol, "the order may have been placed", "Close ½ error: "}, placed.error());
}

}  // namespace

void execute_hotkey(App& app, const HotkeyBinding& binding) {
    if (!app.handle) return;  // hotkeys act only on a live session
    if (!app.active_symbol) {
        app.status_message = "No active symbol — navigate to a position or order first";
        return;
    }
    const std::string symbol = *app.active_symbol;
    if (binding.action == "limit_buy") limit_order(app, symbol, binding, true);
    else if (binding.action == "limit_sell") limit_order(app, symbol, binding, false);
    else if (binding.action == "close_position") close_position(app, symbol);
    else if (binding.action == "close_half") close_half(app, symbol);
    else app.status_message = "Unknown hotkey action: " + binding.action;
}

}  // namespace tavrik::tui
