/*
 * Checks an order, or the close of a whole position, against the configured account limits and
 * puts any refusal in the status line.
 */
#include "tui/keys/order_limits.h"

#include "tui/app.h"
#include "tui/model/limit_price.h"
#include "tui/model/order_limits.h"

namespace tavrik::tui {

bool refuse_over_limits(App& app, const std::string& symbol, double quantity, std::optional<double> price) {
    std::optional<std::string> refusal = order_limit_refusal(app.config.account, symbol, quantity, price);
    if (!refusal) return false;
    app.status_message = std::move(*refusal);
    return true;
}

bool refuse_close_over_limits(App& app, const Position& position, const std::string& symbol) {
    const double held = position.quantity.value_or(0.0);
    // A holding of -5 passes true and one of 5 passes false; a missing quantity counts as 0.
    return refuse_over_limits(app, symbol, held, get_limit_price(app.state, symbol, held < 0, std::nullopt));
}

}  // namespace tavrik::tui
