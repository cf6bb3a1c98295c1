#include "tui/desk/command.h"

#include <fmt/format.h>

#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

std::string describe_order(const PlaceOrder& command) {
    const OrderRequest& order = command.order;
    const std::string quantity = quantity_text(order.quantity);
    const std::string price =
        order.limit_price ? "@ " + price_text(*order.limit_price, order.price_decimals) : std::string("at market");
    if (command.origin == OrderOrigin::CloseHalf) return fmt::format("Close ½ {} ×{} {}", order.symbol, quantity, price);
    const char* side = order.side == "SELL" ? "Sell" : "Buy";
    return fmt::format("{} {} ×{} {}", side, order.symbol, quantity, price);
}

std::string describe_change(const ModifyOrder& command) {
    const OrderChange& c = command.change;
    const std::string price = price_text(c.price(), command.price_decimals);
    if (command.origin == ChangeOrigin::Form) {
        return fmt::format("Change {} {} to ×{} @ {}", c.order_id, c.symbol, quantity_text(c.quantity), price);
    }
    return fmt::format("Move {} {} to {}", c.order_id, c.symbol, price);
}

std::string describe_bracket(const PlaceBracket& command) {
    const BracketOrder& b = command.bracket;
    return fmt::format("Bracket {} {} ×{} @ {}", b.side == "SELL" ? "Sell" : "Buy", b.symbol,
                       quantity_text(b.quantity), price_text(b.entry_price, command.price_decimals));
}

struct Describe {
    std::string operator()(const PlaceOrder& c) const { return describe_order(c); }
    std::string operator()(const ClosePosition& c) const { return "Close " + c.symbol; }
    std::string operator()(const CancelOrder& c) const { return "Cancel " + c.order_id; }
    std::string operator()(const Refresh&) const { return "refresh"; }
    std::string operator()(const SwitchAccount& c) const { return "switch to " + c.account_id; }
    std::string operator()(const ReadOrders&) const { return {}; }
    std::string operator()(const SubscribeQuotes&) const { return {}; }
    std::string operator()(const ModifyOrder& c) const { return describe_change(c); }
    std::string operator()(const PlaceBracket& c) const { return describe_bracket(c); }
};

}  // namespace

std::string describe(const Command& command) { return std::visit(Describe{}, command); }

bool is_trade(const Command& command) {
    return std::holds_alternative<PlaceOrder>(command) || std::holds_alternative<ClosePosition>(command) ||
           std::holds_alternative<CancelOrder>(command) || std::holds_alternative<ModifyOrder>(command) ||
           std::holds_alternative<PlaceBracket>(command);
}

bool same_order(const OrderChange& a, const OrderChange& b) {
    return a.account_id == b.account_id && a.order_id == b.order_id;
}

}  // namespace tavrik::tui
