/*
 * Turns a failed trading request into the one line the trader reads, chosen by whether the outcome
 * is known, and has the orders read again when it is not.
 */
#include "tui/keys/trade_failure.h"

#include <fmt/format.h>

#include "tui/debug_log.h"
#include "tui/keys/commands.h"
#include "tui/model/order_words.h"

namespace tavrik::tui {

std::string trade_failure_text(App& app, const TradeRequest& request, const Error& error) {
    // The footer shows the broker's reason first; the whole answer is kept here.
    debug_log("{} failed: {}", request.label, error.display());
    if (!error.outcome_unknown()) {
        if (error.http_status()) {
            const std::string refusal = refusal_text(error);
            // Any other wording falls through to the prefixed general text below.
            if (refusal.starts_with("Refused: ")) return refusal;
        }
        return std::string(request.error_prefix) + error.display();
    }
    read_orders_afresh(app);
    return fmt::format("{}: no answer from the platform — {}; check the orders table", request.label,
                       request.may_have);
}

}  // namespace tavrik::tui
