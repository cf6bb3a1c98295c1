#include <fmt/format.h>

#include "tui/debug_log.h"
#include "tui/desk/answer.h"
#include "tui/model/order_words.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// How a trade's outcome is worded, decided by what the key was.
struct TradeWords {
    std::string lost_label;    // "Buy AAPL", "Cancel 77"
    std::string may_have;      // "the order may have been placed"
    std::string error_prefix;  // "Buy error: "
};

TradeWords words_for(const PlaceOrder& c) {
    const char* side = c.order.side == "SELL" ? "Sell" : "Buy";
    switch (c.origin) {
        case OrderOrigin::Hotkey:
            return {fmt::format("{} {}", side, c.order.symbol), "the order may have been placed",
                    fmt::format("{} error: ", side)};
        case OrderOrigin::CloseHalf:
            return {"Close ½ " + c.order.symbol, "the order may have been placed", "Close ½ error: "};
        case OrderOrigin::Form:
            return {fmt::format("{} {}", side, c.order.symbol), "the order may have been placed", "Error: "};
    }
    return {};
}

// "Buy AAPL ×1 @ 189.20 — order 500006": the very quantity and price sent.
std::string placed(const PlaceOrder& c, const std::string& order_id) {
    const OrderRequest& o = c.order;
    const char* action = c.origin == OrderOrigin::CloseHalf ? "Close ½" : o.side == "SELL" ? "Sell" : "Buy";
    const std::optional<std::string> price =
        o.limit_price ? std::optional<std::string>(fmt::format("{:.{}f}", *o.limit_price, o.price_decimals))
                      : std::nullopt;
    return placed_text(action, o.symbol, quantity_text(o.quantity), price, order_id);
}

std::string failure_text(const TradeWords& words, const Error& error) {
    // The footer shows the broker's reason first; the whole answer is kept here.
    debug_log("{} failed: {}", words.lost_label, error.display());
    if (!error.outcome_unknown()) {
        if (error.http_status()) {
            const std::string refusal = refusal_text(error);
            if (refusal.starts_with("Refused: ")) return refusal;
        }
        return words.error_prefix + error.display();
    }
    return fmt::format("{}: no answer from the platform — {}; check the orders table", words.lost_label,
                       words.may_have);
}

}  // namespace

std::string answer_text(const Command& command, const Result<std::string>& outcome, bool cancel_reports_outcome) {
    if (const auto* place = std::get_if<PlaceOrder>(&command)) {
        return outcome ? placed(*place, *outcome) : failure_text(words_for(*place), outcome.error());
    }
    if (const auto* close = std::get_if<ClosePosition>(&command)) {
        if (outcome) return "Closing " + close->symbol;
        return failure_text({"Close " + close->symbol, "the position may have been closed", "Close error: "},
                            outcome.error());
    }
    if (const auto* cancel = std::get_if<CancelOrder>(&command)) {
        // Where the back-end waited for the outcome its text says it;
        // elsewhere the outcome arrives later as an order event.
        if (outcome) return cancel_reports_outcome ? *outcome : "Cancelling " + cancel->order_id;
        return failure_text({"Cancel " + cancel->order_id, "the order may have been cancelled", "Cancel error: "},
                            outcome.error());
    }
    if (std::holds_alternative<Refresh>(command)) {
        return outcome ? std::string("Refreshed") : "Refresh error: " + outcome.error().display();
    }
    if (const auto* to = std::get_if<SwitchAccount>(&command)) {
        return outcome ? "Switching to " + to->account_id : "Switch error: " + outcome.error().display();
    }
    return {};  // quote subscriptions are quiet
}

}  // namespace tavrik::tui
