#include "tui/keys/hotkeys.h"

#include <algorithm>
#include <cmath>

#include "tui/app.h"
#include "tui/debug_log.h"
#include "tui/keys/close_plan.h"
#include "tui/exposure_view.h"
#include "tui/keys/panic_key.h"
#include "tui/keys/stop_hotkeys.h"
#include "tui/model/bracket.h"
#include "tui/model/loss_lock.h"
#include "tui/model/order_limits.h"
#include "tui/model/price_tick.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_words.h"
#include "tui/model/position_effect.h"
#include "tui/model/positions.h"
#include "tui/model/trade_steps.h"
#include "tui/quote_ages.h"

namespace tavrik::tui {

std::optional<Hotkey> parse_hotkey(std::string_view text) {
    Hotkey hotkey;
    // Every part before the last "+" is a modifier word.
    size_t start = 0;
    // For "Shift+Alt+b" the loop reads "Shift", then "Alt", and leaves start at 10, where the key
    // "b" begins.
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
    // One ASCII byte is the character itself and its case is kept, so "b" and "B" are different
    // keys. Longer names have to be "Space" or stand in the table, otherwise the binding does not
    // parse.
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
    // Fails only when the event reports Shift and the binding lacks it. A binding with Shift also
    // accepts an event without it, as terminals often send a shifted letter as just the capital.
    return hotkey.shift == key.shift || hotkey.shift;  // the event's set, or it plus Shift
}

// The first match in the list wins, and bindings that do not parse are passed over. The result
// points into the caller's vector, so it lasts only while that vector is unchanged.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, const ui::KeyEvent& key) {
    for (const HotkeyBinding& binding : bindings) {
        const std::optional<Hotkey> hotkey = parse_hotkey(binding.key);
        if (hotkey && hotkey_matches(*hotkey, key)) return &binding;
    }
    return nullptr;
}

std::optional<std::string> hotkey_quantity_problem(const HotkeyBinding& binding) {
    if (binding.action != "limit_buy" && binding.action != "limit_sell") return std::nullopt;
    // A missing quantity counts as 1, the same default limit_order uses; the two must agree or the
    // check would judge another number than the one sent. Zero, negative, infinite and NaN values
    // are refused.
    const double quantity = binding.quantity.value_or(1.0);
    if (std::isfinite(quantity) && quantity > 0) return std::nullopt;
    return ::fmt::format("quantity {} is not a positive number", quantity);
}

// Uses the same test that limit_order applies when the key is pressed, so the warning and the
// later refusal agree.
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

std::string no_quote(const std::string& symbol) { return ::fmt::format("No quote for {} — press r", symbol); }

// A price taken from a quote that has gone quiet is no price at all; an
// order over the account's limits does not go.
std::optional<std::string> refusal(const HotkeyScreen& screen, const std::string& symbol, double quantity,
                                   std::optional<double> price) {
    // A stale quote is reported ahead of the size limits, since the limit check would work with
    // that quote's price.
    if (screen.stale_quote) return screen.stale_quote;
    return order_limit_refusal(*screen.limits, symbol, quantity, price);
}

// At the daily loss limit an order that opens or adds does not go: judged
// against the symbol's exposure, so that a second sell of a whole long is
// refused while the first one works or waits.
std::optional<std::string> locked(const HotkeyScreen& screen, const std::string& symbol, bool buy, double quantity) {
    if (!screen.loss_lock) return std::nullopt;
    return loss_lock_refusal(screen.loss_lock,
                             {TradeKind::Order, buy, quantity, exposure_of(screen.state->positions, screen.book, symbol)});
}

// The account the order is decided on: the one on screen.
std::string account_on(const HotkeyScreen& screen) { return screen.state->current_account_id().value_or(""); }

Decision limit_order(const HotkeyScreen& screen, const std::string& symbol, const HotkeyBinding& binding, bool buy) {
    if (const std::optional<std::string> problem = hotkey_quantity_problem(binding)) {
        return Decision::refuse(
            ::fmt::format("Hotkey {} refused: {} — fix its quantity in the configuration", binding.key, *problem));
    }
    const double quantity = binding.quantity.value_or(1.0);
    const TradeSteps steps = trade_steps(*screen.state, symbol);
    if (const std::optional<std::string> problem = quantity_problem(quantity, symbol, steps)) {
        return Decision::refuse(::fmt::format("Hotkey {} refused: {} — nothing sent", binding.key, *problem));
    }
    if (auto refused = locked(screen, symbol, buy, quantity)) return Decision::refuse(std::move(*refused));
    const std::optional<double> quoted = get_limit_price(*screen.state, symbol, buy, binding.price_offset);
    if (!quoted) return Decision::refuse(no_quote(symbol));
    // The quote plus the offset, on the instrument's tick: what is shown is what is sent.
    const std::optional<double> price = round_price(*quoted, steps);
    if (auto refused = refusal(screen, symbol, quantity, price)) return Decision::refuse(std::move(*refused));
    EffectDecision effect = decide_effect(exposure_of(screen.state->positions, screen.book, symbol),
                                          screen.positions_by_effect, symbol, buy, quantity);
    if (effect.refusal) return Decision::refuse(std::move(*effect.refusal));
    return Decision::send(PlaceOrder{{symbol, buy ? "BUY" : "SELL", quantity, "LIMIT", price, "DAY", price_digits(steps),
                                      std::move(effect.effect)},
                                     OrderOrigin::Hotkey, account_on(screen)});
}

// An entry priced as the limit hotkeys price it, its stop and target at the
// binding's offsets, sized by the binding's quantity or by the money risked
// down to the stop.
Decision bracket_order(const HotkeyScreen& screen, const std::string& symbol, const HotkeyBinding& binding,
                       bool buy) {
    if (!screen.brackets) return Decision::refuse("Brackets need an IBKR connection");
    if (const std::optional<std::string> problem = bracket_binding_problem(binding)) {
        return Decision::refuse(
            ::fmt::format("Hotkey {} refused: {} — fix it in the configuration", binding.key, *problem));
    }
    const TradeSteps steps = trade_steps(*screen.state, symbol);
    const std::optional<double> quoted = get_limit_price(*screen.state, symbol, buy, binding.price_offset);
    if (!quoted) return Decision::refuse(no_quote(symbol));
    const auto prices = bracket_prices(buy, round_price(*quoted, steps), *binding.stop_offset, binding.target_offset,
                                       price_tick(steps.tick));
    if (const auto* why = std::get_if<std::string>(&prices)) return Decision::refuse(*why);
    const BracketPrices& priced = std::get<BracketPrices>(prices);
    double quantity = binding.quantity.value_or(1.0);
    if (binding.risk) {
        const auto sized = risk_quantity(*screen.limits, symbol, *binding.risk, priced);
        if (const auto* why = std::get_if<std::string>(&sized)) return Decision::refuse(*why);
        quantity = round_quantity_down(std::get<double>(sized), steps);
        if (!(quantity > 0.0)) {
            return Decision::refuse(::fmt::format("Risk {:.2f} sizes 0 {}: nothing sent", *binding.risk, symbol));
        }
    }
    if (const std::optional<std::string> problem = quantity_problem(quantity, symbol, steps)) {
        return Decision::refuse(::fmt::format("Hotkey {} refused: {} — nothing sent", binding.key, *problem));
    }
    if (auto refused = locked(screen, symbol, buy, quantity)) return Decision::refuse(std::move(*refused));
    if (auto refused = refusal(screen, symbol, quantity, priced.entry)) return Decision::refuse(std::move(*refused));
    return Decision::send(PlaceBracket{
        {symbol, buy ? "BUY" : "SELL", quantity, priced.entry, priced.stop, priced.target, "DAY"},
        price_digits(steps), account_on(screen)});
}

Decision close_position(const HotkeyScreen& screen, const std::string& symbol) {
    const Position* position = find_position(screen.state->positions, symbol);
    if (!position) return Decision::refuse("No open position in " + symbol);
    return decide_close(*position, symbol, screen.book, *screen.state, *screen.limits);
}

// Half the position against the side that reduces it (see half_close_quantity),
// rounded down to what the instrument trades; the working orders of that
// side cut down first so that they never exceed what is left.
Decision close_half(const HotkeyScreen& screen, const std::string& symbol) {
    const Position* position = find_position(screen.state->positions, symbol);
    if (!position) return Decision::refuse("No open position in " + symbol);
    const double held = held_quantity(*position);
    const double half = half_close_quantity(held);
    if (half == 0.0) return Decision::refuse("No open position in " + symbol);  // nothing to take half of
    Exposure exposure = exposure_of(screen.state->positions, screen.book, symbol);
    if (exposure.closing) return Decision::refuse(::fmt::format("{} is already closing — nothing sent", symbol));
    const TradeSteps steps = trade_steps(*screen.state, symbol);
    const double quantity = round_quantity_down(half, steps);
    if (!(quantity > 0.0)) {
        return Decision::refuse(::fmt::format("Close ½ {}: half of {} is less than {} trades — nothing sent", symbol,
                                              quantity_text(std::fabs(held)), symbol));
    }
    const bool buy = held < 0;
    const std::optional<double> quoted = get_limit_price(*screen.state, symbol, buy, std::nullopt);
    if (!quoted) return Decision::refuse(no_quote(symbol));
    const std::optional<double> price = round_price(*quoted, steps);
    if (auto refused = refusal(screen, symbol, quantity, price)) return Decision::refuse(std::move(*refused));
    // Half a position reduces it: the daily loss lock lets it through, unless
    // orders of its side already on the desk would take the rest.
    const double left = std::fabs(held) - quantity;
    double& working = buy ? exposure.working_buys : exposure.working_sells;
    working = std::min(working, left);  // what the orders cut down below leave working
    if (auto refused = loss_lock_refusal(screen.loss_lock, {TradeKind::Order, buy, quantity, exposure})) {
        return Decision::refuse(std::move(*refused));
    }
    // A close never opens: the working orders of its side are cut to what is
    // left (below), but orders of its side still on the desk claim the
    // position first, and past them half of it is not left.
    const double queued = buy ? exposure.queued_buys : exposure.queued_sells;
    if (position_effect({held, buy, quantity, queued}) != PositionEffect::Closing) {
        return Decision::refuse(::fmt::format("Close ½ {} not sent: {} of the {} held are already being closed", symbol,
                                              quantity_text(std::min(queued, std::fabs(held))),
                                              quantity_text(std::fabs(held))));
    }
    Decision decision = Decision::send(PlaceOrder{{symbol, buy ? "BUY" : "SELL", quantity, "LIMIT", price, "DAY",
                                                   price_digits(steps), std::string(effect_word(PositionEffect::Closing))},
                                                  OrderOrigin::CloseHalf, account_on(screen)});
    const std::vector<OrderAdjustment> clear = orders_to_clear(screen.book, symbol, held, quantity);
    if (!clear.empty()) {
        decision.first = clearing_commands(clear, screen.book.account, *screen.state);
        decision.status = ::fmt::format("Close ½ {} ×{}: {}", symbol, quantity_text(quantity), clearing_words(clear));
    }
    return decision;
}

void log_decision(const HotkeyBinding& binding, const Decision& decision) {
    if (!decision.command) return;
    if (std::holds_alternative<PlaceOrder>(*decision.command)) {
        debug_log("hotkey {} {}", binding.action, describe(*decision.command));
    } else if (const auto* close = std::get_if<ClosePosition>(&*decision.command)) {
        debug_log("hotkey close_position {}", close->symbol);
    } else if (std::holds_alternative<PlaceBracket>(*decision.command) ||
               std::holds_alternative<PlaceStop>(*decision.command) ||
               std::holds_alternative<ModifyOrder>(*decision.command)) {
        debug_log("hotkey {} {}", binding.action, describe(*decision.command));
    }
}

}  // namespace

HotkeyScreen hotkey_screen(const App& app) {
    HotkeyScreen screen{app.session.connected(), app.screen.active_symbol, &app.state, &app.config.account, std::nullopt,
                        app.loss_lock(), app.session.broker_name != "dxtrade", exposure_book(app)};
    if (app.screen.active_symbol) screen.stale_quote = stale_quote_refusal(app, *app.screen.active_symbol);
    screen.positions_by_effect = app.session.broker_name == "dxtrade";
    screen.stops = app.session.broker_name != "dxtrade";
    screen.now = app.clock();
    return screen;
}

Decision decide_hotkey(const HotkeyScreen& screen, const HotkeyBinding& binding) {
    if (!screen.connected) return {};  // hotkeys act only on a live session
    if (!screen.active_symbol) return Decision::refuse("No active symbol — navigate to a position or order first");
    const std::string& symbol = *screen.active_symbol;
    // What a key sends depends on what is held and working: not before both are known.
    if (screen.state && (screen.state->awaited.positions || screen.state->awaited.orders))
        return Decision::refuse("Syncing — positions and orders not known yet; " + symbol + " not traded");
    if (binding.action == "limit_buy") return limit_order(screen, symbol, binding, true);
    if (binding.action == "limit_sell") return limit_order(screen, symbol, binding, false);
    if (binding.action == "close_position") return close_position(screen, symbol);
    if (binding.action == "close_half") return close_half(screen, symbol);
    if (binding.action == "bracket_buy") return bracket_order(screen, symbol, binding, true);
    if (binding.action == "bracket_sell") return bracket_order(screen, symbol, binding, false);
    if (binding.action == "stop_position" || binding.action == "trail_position") {
        return decide_protective_stop(screen, symbol, binding);
    }
    return Decision::refuse("Unknown hotkey action: " + binding.action);
}

Intent execute_hotkey(const App& app, const HotkeyBinding& binding) {
    // The panic key needs no active symbol: it acts on the whole account.
    if (binding.action == "panic") return press_panic(app, binding);
    Decision decision = decide_hotkey(hotkey_screen(app), binding);
    log_decision(binding, decision);
    return decision;
}

}  // namespace tavrik::tui
