/*
 * Turns a finished command and its outcome into the sentence the trader reads. answer_text finds
 * out which command it was; a success is worded from what was sent plus the text the broker
 * returned, while a failure goes through helpers that keep a lost answer apart from a definite
 * error. For trades and locates most failures also go to the debug log, because the footer may
 * show only part of the error. An empty result means there is nothing to say.
 */
#include <fmt/format.h>

#include "tui/debug_log.h"
#include "tui/desk/answer.h"
#include "tui/model/instrument_card.h"
#include "tui/model/order_words.h"
#include "tui/model/trade_steps.h"

namespace tavrik::tui {

namespace {

// How a trade's outcome is worded, decided by what the key was.
struct TradeWords {
    // Names the action in the debug log line and in the sentence for a lost answer.
    std::string lost_label;    // "Buy AAPL", "Cancel 77"
    // Used only when the outcome is unknown, to say what may have happened all the same.
    std::string may_have;      // "the order may have been placed"
    // Put before a definite error that refusal_text did not word as "Refused: ". Callers that word
    // definite errors themselves leave it empty.
    std::string error_prefix;  // "Buy error: "
};

// The origin of the order picks the wording: a failed sell hotkey reads "Sell error: …", the same
// order from the form just "Error: …".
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
    // Reached only for an origin without a case above; all three strings are then empty.
    return {};
}

// "Buy AAPL ×1 @ 189.20 — order 500006": the very quantity and price sent.
std::string placed(const PlaceOrder& c, const std::string& order_id) {
    const OrderRequest& o = c.order;
    // The half close is tested before the side, so it keeps its own name whether it buys or sells.
    const char* action = c.origin == OrderOrigin::CloseHalf ? "Close ½" : o.side == "SELL" ? "Sell" : "Buy";
    // Without a limit price placed_text is given no price at all, rather than a zero that would
    // read as a real one.
    const std::optional<std::string> price =
        o.limit_price ? std::optional<std::string>(price_text(*o.limit_price, o.price_decimals)) : std::nullopt;
    return placed_text(action, o.symbol, quantity_text(o.quantity), price, order_id);
}

// Words a failed trade in one of three ways: the platform's refusal on its own, the prefix with
// the full error, or a warning that the outcome is not known.
std::string failure_text(const TradeWords& words, const Error& error) {
    // The footer shows the broker's reason first; the whole answer is kept here.
    debug_log("{} failed: {}", words.lost_label, error.display());
    if (!error.outcome_unknown()) {
        // Only an error that carries an HTTP status can hold a platform refusal. If refusal_text
        // finds none, its result is dropped and the prefixed error below is used instead.
        if (error.http_status()) {
            const std::string refusal = refusal_text(error);
            if (refusal.starts_with("Refused: ")) return refusal;
        }
        return words.error_prefix + error.display();
    }
    // The order may exist at the broker, so this must not read as a failure, or the trader might
    // send it twice. Example: "Buy AAPL: no answer from the platform — the order may have been
    // placed; check the orders table".
    return fmt::format("{}: no answer from the platform — {}; check the orders table", words.lost_label,
                       words.may_have);
}

// A change is either done or not: the broker's refusal ("Not replaced:
// 71003 filled") is the whole sentence.
std::string change_failure(const ModifyOrder& c, const Error& error) {
    const std::string label = fmt::format("Change {}", c.change.order_id);
    debug_log("{} failed: {}", label, error.display());
    if (error.outcome_unknown()) {
        return fmt::format("{}: no answer from the platform — the order may have been changed; check the orders table",
                           label);
    }
    if (error.http_status()) {
        const std::string refusal = refusal_text(error);
        if (refusal.starts_with("Refused: ")) return refusal;
    }
    // An error without text still needs a sentence, such as "Change 77 failed".
    return error.text().empty() ? label + " failed" : error.text();
}

// new_id is the text of the successful outcome. The origin decides which values are named: the
// form and the stop move give quantity and price, a resize only the quantity, and a plain move
// only the price.
std::string changed(const ModifyOrder& c, const std::string& new_id) {
    const OrderChange& o = c.change;
    const std::string price = price_text(o.price(), c.price_decimals);
    std::string text = c.origin == ChangeOrigin::Form
                           ? fmt::format("Order {} {} changed to ×{} @ {}", o.order_id, o.symbol,
                                         quantity_text(o.quantity), price)
                       : c.origin == ChangeOrigin::Protect
                           ? fmt::format("Stop {} {} moved to ×{} at {}", o.order_id, o.symbol,
                                         quantity_text(o.quantity), price)
                       : c.origin == ChangeOrigin::Resize
                           ? fmt::format("Order {} {} cut to ×{}", o.order_id, o.symbol, quantity_text(o.quantity))
                           : fmt::format("Order {} {} moved to {}", o.order_id, o.symbol, price);
    // The id is added only when the order goes on under another one: order 77 answered with 78
    // ends in "— now order 78", while 77 or an empty text adds nothing.
    if (!new_id.empty() && new_id != o.order_id) text += " — now order " + new_id;
    return text;
}

std::string bracket_placed(const PlaceBracket& c, const std::string& ids) {
    const BracketOrder& b = c.bracket;
    const int digits = c.price_decimals;
    std::string text = fmt::format("Bracket {} {} ×{} @ {}, stop {}", b.side == "SELL" ? "Sell" : "Buy", b.symbol,
                                   quantity_text(b.quantity), price_text(b.entry_price, digits),
                                   price_text(b.stop_price, digits));
    // The target is optional in a bracket, unlike the entry and the stop.
    if (b.target_price) text += ", target " + price_text(*b.target_price, digits);
    if (!ids.empty()) text += " — orders " + ids;
    return text;
}

// "Stop Sell AAPL ×100 at 187.50 — order 12": what was sent, and its id.
std::string stop_placed(const PlaceStop& c, const std::string& order_id) {
    // Uses the same words as describe, so the trader reads the same terms before and after
    // sending.
    std::string text = describe(Command{c});
    if (!order_id.empty()) text += " — order " + order_id;
    return text;
}

// A locate request refused says the platform's reason where its answer
// gives one ("Refused: Unknown instrument AAPLX (HTTP 404)").
std::string locate_failure(const std::string& label, const Error& error) {
    // Unlike a lost trade, a lost locate request sends the trader to the locate window, because
    // the orders table would not show it.
    debug_log("{} failed: {}", label, error.display());
    if (error.outcome_unknown()) return label + ": no answer from the platform — see the locate window (L)";
    return fmt::format("{}: {}", label, refusal_text(error));
}

// The command must hold an IssueLocate or an AnswerLocate; with anything else the std::get below
// throws. Success means only that the request was taken, hence "waiting for the offer" and
// "Accepting".
std::string locate_text(const Command& command, const Result<std::string>& outcome) {
    if (const auto* issue = std::get_if<IssueLocate>(&command)) {
        const std::string label = fmt::format("Locate {} ×{}", issue->symbol, issue->quantity);
        return outcome ? label + " asked for — waiting for the offer" : locate_failure(label, outcome.error());
    }
    const auto& reply = std::get<AnswerLocate>(command);
    if (outcome) return fmt::format("{} locate {} {}", reply.accept ? "Accepting" : "Declining", reply.locate_id, reply.symbol);
    return locate_failure(describe(command), outcome.error());
}

}  // namespace

// What a successful outcome's text means depends on the command: the order's id for a placed order
// or stop, the ids for a bracket, the id an order now has for a change, and for a cancel a whole
// sentence if cancel_reports_outcome is set.
std::string answer_text(const Command& command, const Result<std::string>& outcome, bool cancel_reports_outcome) {
    if (const auto* place = std::get_if<PlaceOrder>(&command)) {
        if (outcome) return placed(*place, *outcome);
        // A rejection that names the order is already a complete sentence, so it is tested first
        // and shown without the "Buy error: " prefix.
        if (names_rejected_order(outcome.error())) return outcome.error().display();
        return failure_text(words_for(*place), outcome.error());
    }
    if (const auto* close = std::get_if<ClosePosition>(&command)) {
        if (outcome) return "Closing " + close->symbol;
        return failure_text({"Close " + close->symbol, "the position may have been closed", "Close error: "},
                            outcome.error());
    }
    if (const auto* cancel = std::get_if<CancelOrder>(&command)) {
        // Where the back-end waited for the outcome its text says it;
        // elsewhere the outcome arrives later as an order event.
        if (outcome) return cancel_reports_outcome ? *outcome : "Cancelling " + cancelled_order_name(*cancel);
        return failure_text(
            {"Cancel " + cancelled_order_name(*cancel), "the order may have been cancelled", "Cancel error: "},
                            outcome.error());
    }
    if (const auto* change = std::get_if<ModifyOrder>(&command)) {
        // A change has its own failure wording, so failure_text and its prefixes are not used
        // here.
        return outcome ? changed(*change, *outcome) : change_failure(*change, outcome.error());
    }
    if (const auto* bracket = std::get_if<PlaceBracket>(&command)) {
        if (outcome) return bracket_placed(*bracket, *outcome);
        const Error& error = outcome.error();
        if (error.outcome_unknown()) {
            // Only a lost answer gets here, so the prefix is never read and stays empty.
            return failure_text({"Bracket " + bracket->bracket.symbol, "the orders may have been placed", ""}, error);
        }
        debug_log("bracket failed: {}", error.display());
        // The footer gets the short text; the full form went to the debug log just above.
        return error.text();
    }
    if (const auto* stop = std::get_if<PlaceStop>(&command)) {
        if (outcome) return stop_placed(*stop, *outcome);
        const Error& error = outcome.error();
        // As with a placed order, a rejection that names the order is shown as it stands.
        if (names_rejected_order(error)) return error.display();
        if (error.outcome_unknown()) {
            return failure_text({fmt::format("{} {}", stop_kind_word(stop->order.kind), stop->order.symbol),
                                 "the order may have been placed", ""},
                                error);
        }
        debug_log("stop failed: {}", error.display());
        return error.text();
    }
    if (std::holds_alternative<Refresh>(command)) {
        return outcome ? std::string("Refreshed") : "Refresh error: " + outcome.error().display();
    }
    if (const auto* to = std::get_if<SwitchAccount>(&command)) {
        // Success says "Switching", not "Switched": the screen waits for the broker's
        // confirmation.
        return outcome ? "Switching to " + to->account_id : "Switch error: " + outcome.error().display();
    }
    // The panes' streams are quiet but for a back-end that has none.
    if (std::holds_alternative<FollowMarket>(command) && !outcome) return outcome.error().display();
    // Within this branch the name describe means the command, not the function of that name.
    if (const auto* describe = std::get_if<DescribeInstrument>(&command)) {
        // Shown in the details popup; the footer only hears of a failure.
        return outcome ? std::string() : instrument_failure_text(describe->symbol, outcome.error());
    }
    if (std::holds_alternative<IssueLocate>(command) || std::holds_alternative<AnswerLocate>(command)) {
        return locate_text(command, outcome);
    }
    // A search's failure is said in its list, not the footer.
    if (std::holds_alternative<SearchSymbols>(command)) return outcome ? std::string() : outcome.error().display();
    // Reading the orders ends here too, whether it worked or not, as does a market stream that
    // started.
    return {};  // quote subscriptions are quiet
}

}  // namespace tavrik::tui
