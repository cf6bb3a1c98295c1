/*
 * Builds the sentences that tell the trader how a request or an order ended. refusal_text digs the
 * reason out of the broker's answer through reason_in, and falls back to the error's own text when
 * it finds none. The texts for rejected and filled orders share order_name, so both name an order
 * the same way.
 */
#include "tui/model/order_words.h"

#include "core/json.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// The members a platform puts its reason in, most specific first.
constexpr const char* kReasonMembers[] = {"description", "message", "errorMessage", "error", "reason", "errorCode"};

// Line breaks and tabs become spaces and the ends are trimmed; runs of spaces inside stay. Blank
// text gives an empty string, which callers must treat as no reason.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::optional<std::string> reason_in(const std::string& body) {
    // Exceptions are switched off for the parse: a body that is not JSON comes back as a discarded
    // value and is handled as plain text.
    const Json answer = Json::parse(body, nullptr, false);
    if (answer.is_discarded()) {
        // A plain-text answer is its own reason; markup is not.
        std::string text = one_line(body);
        // A body that starts like JSON but did not parse is dropped too, so that no broken raw
        // answer reaches the trader.
        if (text.empty() || text.front() == '<' || text.front() == '{' || text.front() == '[') return std::nullopt;
        return text;
    }
    if (answer.is_string()) return one_line(answer.get<std::string>());
    if (!answer.is_object()) return std::nullopt;
    // The order of the list decides, not the order in the answer:
    // {"errorCode":"12","error":{"message":"No funds"}} gives "No funds", because "error" is tried
    // before "errorCode".
    for (const char* member : kReasonMembers) {
        const auto found = answer.find(member);
        if (found == answer.end()) continue;
        // A blank string or a number does not end the search; the next member gets its turn.
        if (found->is_string() && !one_line(found->get<std::string>()).empty()) return one_line(found->get<std::string>());
        if (found->is_object()) {
            // The nested object is written out and parsed again so that the same search applies to
            // it. If it holds no reason, the loop goes on.
            if (auto inner = reason_in(found->dump())) return inner;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string placed_text(const std::string& action, const std::string& symbol, const std::string& quantity,
                        const std::optional<std::string>& price, const std::string& order) {
    std::string text = price ? fmt::format("{} {} ×{} @ {}", action, symbol, quantity, *price)
                             : fmt::format("{} {} ×{} at market", action, symbol, quantity);
    if (!order.empty()) text += fmt::format(" — order {}", order);
    return text;
}

std::string refusal_text(const Error& error) {
    if (!error.http_status()) return error.display();
    std::optional<std::string> reason = reason_in(error.http_body());
    // A JSON string of blanks comes back as an empty reason, not an absent one, hence both tests.
    if (!reason || reason->empty()) return error.display();
    return fmt::format("Refused: {} (HTTP {})", *reason, *error.http_status());
}

namespace {

// "Order 500006 MSFT": by its id (else its chain id) and symbol.
std::string order_name(const Order& order) {
    const std::string_view id = !order.orderId.view().empty() ? order.orderId.view() : order.orderChainId.view();
    std::string name = id.empty() ? std::string("Order") : fmt::format("Order {}", id);
    if (!order.instrument.view().empty()) name += " " + order.instrument.str();
    return name;
}

}  // namespace

bool names_rejected_order(const Error& error) {
    const std::string& text = error.text();
    // The kind alone is not enough: both pieces of wording must match the form rejected_text
    // writes, so a change to that form must be made here as well.
    return error.kind() == ErrorKind::BrokerError && text.starts_with("Order ") &&
           text.find(" rejected: ") != std::string::npos;
}

std::string rejected_text(const Order& order) {
    const std::string_view reason = order.rejectReason.view().empty() ? "no reason given" : order.rejectReason.view();
    return fmt::format("{} rejected: {}", order_name(order), reason);
}

std::string filled_text(const Order& order) {
    // Without a filled quantity the ordered one is taken as filled. Without an ordered quantity
    // the whole equals the filled part, so no "of" is added.
    const double filled = std::fabs(order.filledQuantity.value_or(order.quantity.value_or(0.0)));
    const double whole = std::fabs(order.quantity.value_or(filled));
    std::string text = fmt::format("{} filled ×{}", order_name(order), quantity_text(filled));
    if (filled < whole) text += " of " + quantity_text(whole);
    if (order.averagePrice && std::isfinite(*order.averagePrice)) {
        // Keeps the average price between 2 and 4 decimals: a count of 0 is shown with 2, a count
        // of 6 with 4.
        text += " @ " + price_text(*order.averagePrice, std::clamp(decimals_of(*order.averagePrice), 2, 4));
    }
    return text;
}

}  // namespace tavrik::tui
