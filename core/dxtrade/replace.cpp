// Changing a working order on DXtrade: the platform has no amend, so the
// order is cancelled and a new one placed. The new order goes out only once
// the push channel has reported the old one cancelled, so there are never
// two working orders where the trader had one; every other outcome places
// nothing and says why.

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/dxtrade/handle.h"
#include "core/dxtrade/order_body.h"
#include "core/dxtrade/replacement_size.h"
#include "core/json.h"

namespace tavrik::dxtrade {

namespace {

// Below this the order counts as filled whole (fills arrive as doubles).
constexpr double kNoQuantity = 1e-9;

Error not_replaced(std::string_view order_id, std::string_view why) {
    return Error::http(fmt::format("Not replaced: {} {}", order_id, why));
}

// The platform's own words for a refused request ({"description": …}),
// else the whole error text.
std::string refusal_reason(const Error& error) {
    if (error.http_status()) {
        const Json body = Json::parse(error.http_body(), nullptr, false);
        if (body.is_object()) {
            for (const char* member : {"description", "message", "error"}) {
                const auto found = body.find(member);
                if (found != body.end() && found->is_string() && !found->get<std::string>().empty())
                    return fmt::format("{} (HTTP {})", found->get<std::string>(), *error.http_status());
            }
        }
    }
    return error.text();
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_cancelled(const OrderReport& report) {
    return report.status == "CANCELLED" || report.status == "CANCELED";
}

// What must hold before the old order is touched: a change the new order
// cannot carry would leave the trader with nothing working.
std::optional<std::string> change_problem(const OrderChange& change, const std::string& trading_account) {
    if (change.symbol.empty()) return "has no symbol";
    if (change.side != "BUY" && change.side != "SELL") return fmt::format("has side \"{}\"", change.side);
    if (change.tif.empty()) return "has no time in force";
    // The replacement is a limit order: a stop cannot be carried over.
    if (change.stop_price) return "is a stop order: move it on the platform";
    if (!std::isfinite(change.quantity) || change.quantity <= 0)
        return fmt::format("cannot take quantity {}", change.quantity);
    if (!std::isfinite(change.limit_price) || change.limit_price <= 0)
        return fmt::format("cannot take price {}", change.limit_price);
    // The new order goes to the account the session trades on now.
    if (!change.account_id.empty() && change.account_id != trading_account)
        return fmt::format("is on account {}, not on {} that trades now", change.account_id, trading_account);
    return std::nullopt;
}

}  // namespace

Result<std::string> DxTradeHandle::modify_order(const OrderChange& change) {
    const std::string& id = change.order_id;
    if (id.empty()) return Error::http("Not replaced: the order has no id");
    if (auto problem = change_problem(change, account_id_or_empty())) return not_replaced(id, *problem);
    OrderTicket ticket{change.symbol, change.side, change.quantity, "LIMIT", change.limit_price, change.tif,
                       std::nullopt, std::nullopt};
    if (Status checked = check_ticket(ticket); !checked) return not_replaced(id, checked.error().text());
    // Without a push channel no report can come: the cancel would only
    // leave the trader with nothing working.
    if (watch_->closed()) return not_replaced(id, "the push channel is closed");

    // Watched before the cancel goes, so that no report of it slips by.
    OrderWatch::Watching watching(*watch_, id);
    const auto deadline = std::chrono::steady_clock::now() + replace_wait_;
    Result<std::string> cancel = cancel_order(change.account_id, id);
    // A lost answer may still have cancelled the order: its report decides.
    if (!cancel.ok() && !cancel.error().outcome_unknown()) {
        if (auto seen = watching.latest(); seen && seen->final && !is_cancelled(*seen))
            return not_replaced(id, lower(seen->status));
        return not_replaced(id, fmt::format("cancel refused: {}", refusal_reason(cancel.error())));
    }

    const std::optional<OrderReport> report = watching.wait_final(deadline);
    if (!report || !report->final) {
        if (watch_->closed()) return not_replaced(id, "push channel closed before the cancel was confirmed");
        const double seconds = std::chrono::duration<double>(replace_wait_).count();
        return not_replaced(id, fmt::format("no cancel confirmation within {:g} s", seconds));
    }
    if (!is_cancelled(*report)) return not_replaced(id, lower(report->status));

    // What filled before the cancel took is part of the order: the new one
    // carries only the rest, so the trader never holds more than asked for.
    ticket.quantity = replacement_size(change.quantity, placed_size(id), report->filled);
    if (ticket.quantity <= kNoQuantity) return not_replaced(id, "filled");
    ticket.position_effect = report->position_effect;
    always_line("[order] replacing {}: cancelled, placing {} {} @ {}", id, ticket.side, ticket.quantity,
                *ticket.limit_price);
    // Watched before the order goes, so that its first push does not slip by.
    OrderWatch::NewOrders new_orders(*watch_);
    Result<std::string> placed = place_order(ticket.symbol, ticket.side, ticket.quantity, ticket.order_type,
                                             ticket.limit_price, ticket.tif, ticket.position_effect, std::nullopt);
    if (!placed.ok())
        return Error::http(
            fmt::format("Cancelled {}, but its replacement failed: {}", id, refusal_reason(placed.error())));
    // The platform files the order under its chain id, which only its push
    // names; the placement answer's id is not it. Unnamed, nothing may be
    // sent to it yet.
    std::optional<std::string> key;
    if (!placed->empty()) key = new_orders.wait_key(*placed, std::chrono::steady_clock::now() + replace_wait_);
    if (!key) {
        always_line("[order] replacement {} of {} not reported by the push channel in time", *placed, id);
        return std::string();
    }
    {
        std::lock_guard lock(replacements_mutex_);
        replacement_sizes_[*key] = ticket.quantity;
    }
    return *key;
}

std::optional<double> DxTradeHandle::placed_size(const std::string& key) const {
    std::lock_guard lock(replacements_mutex_);
    const auto found = replacement_sizes_.find(key);
    if (found == replacement_sizes_.end()) return std::nullopt;
    return found->second;
}

}  // namespace tavrik::dxtrade
