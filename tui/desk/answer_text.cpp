#include <fmt/format.h>

#include "tui/desk/answer.h"
#include "tui/view/format.h"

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

std::string placed_text(const PlaceOrder& c, const std::string& answer) {
    if (c.origin == OrderOrigin::Form) return "Sent: " + answer;
    return fmt::format("{} → {}", describe(c), answer);
}

std::string failure_text(const TradeWords& words, const Error& error) {
    if (!error.outcome_unknown()) return words.error_prefix + error.display();
    return fmt::format("{}: no answer from the platform — {}; check the orders table", words.lost_label,
                       words.may_have);
}

}  // namespace

std::string answer_text(const Command& command, const Result<std::string>& outcome, bool cancel_reports_outcome) {
    if (const auto* place = std::get_if<PlaceOrder>(&command)) {
        return outcome ? placed_text(*place, *outcome) : failure_text(words_for(*place), outcome.error());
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
