#include "tui/keys/trade_failure.h"

#include <fmt/format.h>

#include "tui/keys/commands.h"

namespace tavrik::tui {

std::string trade_failure_text(App& app, const TradeRequest& request, const Error& error) {
    if (!error.outcome_unknown()) return std::string(request.error_prefix) + error.display();
    read_orders_afresh(app);
    return fmt::format("{}: no answer from the platform — {}; check the orders table", request.label,
                       request.may_have);
}

}  // namespace tavrik::tui
