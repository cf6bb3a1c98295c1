/*
 * Puts commands into words and answers what must be known before one is sent: whether it trades,
 * which account it was decided on, and whether the account has changed or is changing. describe
 * dispatches on the command's type, and an empty string means that the command has no wording.
 * wait_for_switch and account_changed build on is_trade and trade_account; both return nothing
 * when the command may go on and the footer's text when it may not. No state is kept here.
 */
#include "tui/desk/command.h"

#include <fmt/format.h>

#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

std::string describe_order(const PlaceOrder& command) {
    const OrderRequest& order = command.order;
    const std::string quantity = quantity_text(order.quantity);
    // An order without a limit price reads "at market", as in "Buy AAPL ×100 at market".
    const std::string price =
        order.limit_price ? "@ " + price_text(*order.limit_price, order.price_decimals) : std::string("at market");
    // Returns before the side is worded, so a half close does not say whether it buys or sells.
    if (command.origin == OrderOrigin::CloseHalf) return fmt::format("Close ½ {} ×{} {}", order.symbol, quantity, price);
    const char* side = order.side == "SELL" ? "Sell" : "Buy";
    return fmt::format("{} {} ×{} {}", side, order.symbol, quantity, price);
}

// Each origin names only what the trader set out to change: a resize shows no price, and the plain
// move at the end shows no quantity.
std::string describe_change(const ModifyOrder& command) {
    const OrderChange& c = command.change;
    const std::string price = price_text(c.price(), command.price_decimals);
    if (command.origin == ChangeOrigin::Form) {
        return fmt::format("Change {} {} to ×{} @ {}", c.order_id, c.symbol, quantity_text(c.quantity), price);
    }
    if (command.origin == ChangeOrigin::Protect) {
        return fmt::format("Move stop {} {} to ×{} at {}", c.order_id, c.symbol, quantity_text(c.quantity), price);
    }
    if (command.origin == ChangeOrigin::Resize) return fmt::format("Cut {} {} to ×{}", c.order_id, c.symbol, quantity_text(c.quantity));
    return fmt::format("Move {} {} to {}", c.order_id, c.symbol, price);
}

// Gives the entry only; the stop and the target are added in the text shown once the bracket is
// placed.
std::string describe_bracket(const PlaceBracket& command) {
    const BracketOrder& b = command.bracket;
    return fmt::format("Bracket {} {} ×{} @ {}", b.side == "SELL" ? "Sell" : "Buy", b.symbol,
                       quantity_text(b.quantity), price_text(b.entry_price, command.price_decimals));
}

// "Stop Sell AAPL ×100 at 187.50", "Trail Sell AAPL ×100 by 1.5 %".
std::string describe_stop(const PlaceStop& command) {
    const StopOrder& o = command.order;
    return fmt::format("{} {} {} ×{} {}", stop_kind_word(o.kind), o.side == "BUY" ? "Buy" : "Sell", o.symbol,
                       quantity_text(o.quantity), stop_terms(o, command.price_decimals));
}

// One overload for each kind of command. std::visit needs all of them, so a new kind without a
// matching overload fails to compile instead of going unnamed.
struct Describe {
    std::string operator()(const PlaceOrder& c) const { return describe_order(c); }
    std::string operator()(const ClosePosition& c) const { return "Close " + c.symbol; }
    std::string operator()(const CancelOrder& c) const { return "Cancel " + cancelled_order_name(c); }
    std::string operator()(const Refresh&) const { return "refresh"; }
    std::string operator()(const SwitchAccount& c) const { return "switch to " + c.account_id; }
    std::string operator()(const ReadOrders&) const { return {}; }
    std::string operator()(const SubscribeQuotes&) const { return {}; }
    std::string operator()(const ModifyOrder& c) const { return describe_change(c); }
    std::string operator()(const PlaceBracket& c) const { return describe_bracket(c); }
    std::string operator()(const PlaceStop& c) const { return describe_stop(c); }
    std::string operator()(const FollowMarket&) const { return {}; }
    // The details popup says it is asking.
    std::string operator()(const DescribeInstrument&) const { return {}; }
    std::string operator()(const IssueLocate& c) const { return fmt::format("Locate {} ×{}", c.symbol, c.quantity); }
    std::string operator()(const AnswerLocate& c) const {
        return fmt::format("{} locate {} {}", c.accept ? "Accept" : "Decline", c.locate_id, c.symbol);
    }
    std::string operator()(const SearchSymbols&) const { return {}; }
};

}  // namespace

std::string describe(const Command& command) { return std::visit(Describe{}, command); }

// Locates and refreshes do not count as trades although trade_account knows their account. They
// are therefore not held back during a switch, but are still refused if the account has changed.
bool is_trade(const Command& command) {
    return std::holds_alternative<PlaceOrder>(command) || std::holds_alternative<ClosePosition>(command) ||
           std::holds_alternative<CancelOrder>(command) || std::holds_alternative<ModifyOrder>(command) ||
           std::holds_alternative<PlaceBracket>(command) || std::holds_alternative<PlaceStop>(command);
}

// Points into the command itself, so the account can be read or replaced in place. The pointer
// holds only while the command lives and keeps its kind.
std::string* trade_account(Command& command) {
    if (auto* c = std::get_if<PlaceOrder>(&command)) return &c->account_id;
    if (auto* c = std::get_if<ClosePosition>(&command)) return &c->account_id;
    if (auto* c = std::get_if<CancelOrder>(&command)) return &c->account_id;
    // A change carries its account inside the OrderChange, not beside it.
    if (auto* c = std::get_if<ModifyOrder>(&command)) return &c->change.account_id;
    if (auto* c = std::get_if<PlaceBracket>(&command)) return &c->account_id;
    if (auto* c = std::get_if<PlaceStop>(&command)) return &c->account_id;
    // A refresh's reads are folded in as this account's: run on another,
    // they would show its positions and orders under the wrong name.
    if (auto* c = std::get_if<Refresh>(&command)) return &c->account_id;
    // A locate is the account's borrow: asked or answered on another
    // account it is not the one the trader decided on.
    if (auto* c = std::get_if<IssueLocate>(&command)) return &c->account_id;
    if (auto* c = std::get_if<AnswerLocate>(&command)) return &c->account_id;
    // The rest have no account to compare. This includes SwitchAccount, whose account_id is the
    // one to go to, not the one it was decided on.
    return nullptr;
}

// The cast selects the overload above; without it this function would call itself forever. That
// overload only takes an address, and the result is const again, so the command is not modified.
const std::string* trade_account(const Command& command) { return trade_account(const_cast<Command&>(command)); }

std::string switch_wait_text(const std::string& account) { return fmt::format("Switching to {} — wait", account); }

// Holds back trades alone, and only while a switch is unconfirmed; other commands pass.
std::optional<std::string> wait_for_switch(const std::optional<std::string>& pending_switch, const Command& command) {
    if (!pending_switch || !is_trade(command)) return std::nullopt;
    return switch_wait_text(*pending_switch);
}

// Catches a command that waited while the session moved to another account: decided on A with the
// session now on B, it is refused, and the text names B.
std::optional<std::string> account_changed(const Command& command, const std::string& session_account) {
    const std::string* decided_on = trade_account(command);
    // Commands without an account always pass.
    if (!decided_on || *decided_on == session_account) return std::nullopt;
    return fmt::format("Not sent: the account changed to {} after the key press",
                       session_account.empty() ? "none" : session_account);
}

// Price and quantity are left out on purpose of the comparison: two different changes to one order
// still match. The account is part of it, so equal ids on two accounts stay apart.
bool same_order(const OrderChange& a, const OrderChange& b) {
    return a.account_id == b.account_id && a.order_id == b.order_id;
}

const char* stop_kind_word(StopOrder::Kind kind) {
    switch (kind) {
        case StopOrder::Kind::Stop: return "Stop";
        case StopOrder::Kind::StopLimit: return "Stop limit";
        case StopOrder::Kind::Trail: return "Trail";
        case StopOrder::Kind::TrailLimit: return "Trail limit";
    }
    // Needed for a value outside the enumerators, since the switch has no default.
    return "Stop";
}

std::string stop_terms(const StopOrder& o, int price_decimals) {
    const auto price = [&](double value) { return price_text(value, price_decimals); };
    std::string trail;
    if (o.trail_amount) trail = "by " + price(*o.trail_amount);
    // Replaces the amount if both are set. The percentage goes through quantity_text because the
    // price's decimals do not apply to it: 1.5 gives "by 1.5 %".
    if (o.trail_percent) trail = fmt::format("by {} %", quantity_text(*o.trail_percent));
    switch (o.kind) {
        // A missing price is shown as zero; reading the empty optional directly would be
        // undefined.
        case StopOrder::Kind::Stop: return "at " + price(o.stop_price.value_or(0));
        case StopOrder::Kind::StopLimit:
            return fmt::format("at {}, limit {}", price(o.stop_price.value_or(0)), price(o.limit_price.value_or(0)));
        case StopOrder::Kind::Trail: return trail;
        // Joins both parts, for example "by 1.5 %, limit offset 0.10" with two price decimals.
        case StopOrder::Kind::TrailLimit: return fmt::format("{}, limit offset {}", trail, price(o.limit_offset.value_or(0)));
    }
    return trail;
}

// Gives "77 AAPL", or just "77" when the symbol is not known, without a trailing space.
std::string cancelled_order_name(const CancelOrder& cancel) {
    return cancel.symbol.empty() ? cancel.order_id : cancel.order_id + " " + cancel.symbol;
}

}  // namespace tavrik::tui
