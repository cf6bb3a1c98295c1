#include "tui/desk/command.h"

#include <fmt/format.h>

#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

std::string describe_order(const PlaceOrder& command) {
    const OrderRequest& order = command.order;
    const std::string quantity = quantity_text(order.quantity);
    const std::string price =
        order.limit_price ? fmt::format("@ {:.{}f}", *order.limit_price, order.price_decimals) : std::string("at market");
    if (command.origin == OrderOrigin::CloseHalf) return fmt::format("Close ½ {} ×{} {}", order.symbol, quantity, price);
    const char* side = order.side == "SELL" ? "Sell" : "Buy";
    return fmt::format("{} {} ×{} {}", side, order.symbol, quantity, price);
}

struct Describe {
    std::string operator()(const PlaceOrder& c) const { return describe_order(c); }
    std::string operator()(const ClosePosition& c) const { return "Close " + c.symbol; }
    std::string operator()(const CancelOrder& c) const { return "Cancel " + c.order_id; }
    std::string operator()(const Refresh&) const { return "refresh"; }
    std::string operator()(const SwitchAccount& c) const { return "switch to " + c.account_id; }
    std::string operator()(const ReadOrders&) const { return {}; }
    std::string operator()(const SubscribeQuotes&) const { return {}; }
};

}  // namespace

std::string describe(const Command& command) { return std::visit(Describe{}, command); }

bool is_trade(const Command& command) {
    return std::holds_alternative<PlaceOrder>(command) || std::holds_alternative<ClosePosition>(command) ||
           std::holds_alternative<CancelOrder>(command);
}

}  // namespace tavrik::tui
