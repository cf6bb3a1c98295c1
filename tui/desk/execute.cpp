/*
 * Turns one queued command into blocking calls on the broker handle and gathers what came back
 * into a single Answer. execute picks the branch by the variant's type; the helpers above it serve
 * the commands that need several calls or whose results must be brought to the common form, a
 * Result holding an id, a list of ids or an empty string. Data read on the way is appended to the
 * answer's `reads` as broker events, apart from that outcome. The closing lines derive the flags
 * and the words from the outcome, so each branch has to settle it first.
 */
#include "tui/desk/execute.h"

#include "tui/debug_log.h"
#include "tui/model/order_words.h"

namespace tavrik::tui {

namespace {

// A failure here is only logged, so the refresh or switch that asked keeps its own outcome.
// `after` is pasted straight behind the call's name in the log, hence the leading space in " after
// switch".
void request_history(BrokerHandle& handle, const HistoryRange& range, const char* after) {
    if (Status history = handle.request_order_history(range.from_ms, range.to_ms); !history) {
        debug_log("request_order_history{} failed: {}", after, history.error().display());
    }
}

// Orders read with get_orders, as an event for `account` ("": the current
// one), when the back-end really reads them; the error otherwise.
Status read_orders(BrokerHandle& handle, const std::string& account, std::vector<BrokerEvent>& reads) {
    // Asked even when reads_orders() is false: the list is then dropped, but an error still
    // reaches the caller.
    Result<std::vector<Order>> orders = handle.get_orders();
    if (!orders) return orders.error();
    if (handle.reads_orders()) reads.emplace_back(events::Orders{account, std::move(*orders)});
    return {};
}

// place_order is not given the account, so the worker's comparison of accounts has to come before
// this call.
Result<std::string> place(BrokerHandle& handle, const PlaceOrder& c) {
    const OrderRequest& o = c.order;
    return handle.place_order(o.symbol, o.side, o.quantity, o.order_type, o.limit_price, o.tif, o.position_effect,
                              std::nullopt);
}

Result<std::string> refresh(BrokerHandle& handle, const Refresh& c, std::vector<BrokerEvent>& reads) {
    Result<std::vector<Position>> positions = handle.get_positions();
    if (!positions) return positions.error();
    // A back-end that does not read positions on request answers with an
    // empty list that says nothing: folding it in would wipe the table.
    if (handle.reads_positions()) reads.emplace_back(events::Positions{c.account_id, std::move(*positions)});
    // A failure here ends the refresh before history and quotes, yet the positions event already
    // in `reads` still travels with the failed answer.
    if (Status orders = read_orders(handle, c.account_id, reads); !orders) return orders.error();
    request_history(handle, c.history, "");
    // Asking again for the quotes on screen wakes a quote gone quiet.
    if (!c.quote_symbols.empty()) (void)handle.subscribe_quotes(c.quote_symbols);
    return std::string();
}

Result<std::string> switch_account(BrokerHandle& handle, const SwitchAccount& c) {
    if (Status switched = handle.switch_account(c.account_id); !switched) return switched.error();
    // The history request names no account, so it waits until the switch is accepted; a refused
    // switch returns above without asking.
    request_history(handle, c.history, " after switch");
    return std::string();
}

// The ids of a placed bracket, parent first, for the answer.
Result<std::string> bracket(BrokerHandle& handle, const PlaceBracket& c) {
    Result<BracketIds> ids = handle.place_bracket(c.bracket);
    if (!ids) return ids.error();
    // With parent 10, stop 11 and target 12 the text is "10, 11, 12"; without a target it is "10,
    // 11".
    std::string text = ids->parent + ", " + ids->stop;
    if (ids->target) text += ", " + *ids->target;
    return text;
}

// The stops it replaces cancelled first: one that cannot be cancelled may
// still fire, so no second stop goes beside it.
Result<std::string> stop(BrokerHandle& handle, const PlaceStop& c) {
    // Cancels run in the order given and end at the first failure: if 12 of {11, 12} is refused,
    // the error names 12 and place_stop is not reached. An empty list goes straight to placing.
    for (const std::string& old : c.replaces) {
        if (Result<std::string> cancelled = handle.cancel_order(c.account_id, old); !cancelled) {
            return Error::broker(::fmt::format("Stop not placed: order {} could not be cancelled first: {}", old,
                                               cancelled.error().text().empty() ? cancelled.error().display()
                                                                                : cancelled.error().text()));
        }
    }
    return handle.place_stop(c.order);
}

// A stream the back-end does not have is said once in the footer (the
// answer) and stays said in its pane (the state read back).
Result<std::string> follow_market(BrokerHandle& handle, const FollowMarket& c, std::vector<BrokerEvent>& reads) {
    using Feed = events::MarketFeedState::Feed;
    std::optional<Error> first;
    // Each failure adds its own event, but only the first becomes the answer's error. The two
    // feeds are independent: a refused tape does not keep the book from being asked for, and if
    // both fail the footer gets the tape's error.
    const auto follow = [&](Status followed, Feed feed, const std::string& symbol) {
        if (followed) return;
        reads.emplace_back(events::MarketFeedState{feed, symbol, events::MarketFeedState::State::Unsupported,
                                                   followed.error().display()});
        if (!first) first = followed.error();
    };
    follow(handle.follow_tape(c.tape), Feed::Tape, c.tape);
    follow(handle.follow_book(c.book), Feed::Book, c.book);
    if (first) return *first;
    return std::string();
}

Result<std::string> as_outcome(const Status& status) {
    if (!status) return status.error();
    return std::string();
}

}  // namespace

Answer execute(BrokerHandle& handle, const Command& command) {
    Answer answer;
    answer.command = command;
    // Starts as a success, so a branch that leaves it alone, such as the quote subscription,
    // counts as accepted.
    Result<std::string> outcome = std::string();
    if (const auto* c = std::get_if<PlaceOrder>(&command)) {
        outcome = place(handle, *c);
        if (outcome) answer.placed_id = *outcome;
        else answer.rejected = names_rejected_order(outcome.error());
    } else if (const auto* c = std::get_if<ClosePosition>(&command)) {
        outcome = handle.close_position(c->position_id, c->symbol);
    } else if (const auto* c = std::get_if<CancelOrder>(&command)) {
        outcome = handle.cancel_order(c->account_id, c->order_id);
    } else if (const auto* c = std::get_if<ModifyOrder>(&command)) {
        outcome = handle.modify_order(c->change);
        // A change of order 77 answered with "81" sets replaced_by to 81, and the desk then moves
        // waiting changes and cancels of 77 to it. An answer of "77" means the order kept its id.
        if (outcome && !outcome->empty() && *outcome != c->change.order_id) answer.replaced_by = *outcome;
        // An empty id matters only where a change replaces the order: the old id is then dead and
        // the new one unnamed, so the worker refuses later changes and cancels of the old id.
        answer.successor_unknown = outcome && outcome->empty() && handle.change_replaces_order();
    } else if (const auto* c = std::get_if<PlaceBracket>(&command)) {
        // The ids travel only in the outcome handed to answer_text; placed_id is not set for a
        // bracket.
        outcome = bracket(handle, *c);
    } else if (const auto* c = std::get_if<PlaceStop>(&command)) {
        outcome = stop(handle, *c);
        if (outcome) answer.placed_id = *outcome;
        else answer.rejected = names_rejected_order(outcome.error());
    } else if (const auto* c = std::get_if<Refresh>(&command)) {
        outcome = refresh(handle, *c, answer.reads);
    } else if (const auto* c = std::get_if<SwitchAccount>(&command)) {
        outcome = switch_account(handle, *c);
    } else if (const auto* c = std::get_if<ReadOrders>(&command)) {
        // The error is logged without touching the outcome, so this command ends accepted and the
        // history is still asked for.
        if (Status orders = read_orders(handle, c->account_id, answer.reads); !orders) {
            debug_log("get_orders failed: {}", orders.error().display());
        }
        request_history(handle, c->history, "");
    } else if (const auto* c = std::get_if<SubscribeQuotes>(&command)) {
        (void)handle.subscribe_quotes(c->symbols);  // a failed subscription is harmless
    } else if (const auto* c = std::get_if<FollowMarket>(&command)) {
        outcome = follow_market(handle, *c, answer.reads);
    } else if (const auto* c = std::get_if<DescribeInstrument>(&command)) {
        Result<Instrument> instrument = handle.get_instrument_info(c->symbol);
        if (instrument) answer.reads.emplace_back(events::Instruments{{std::move(*instrument)}});
        else outcome = instrument.error();
    } else if (const auto* c = std::get_if<IssueLocate>(&command)) {
        outcome = as_outcome(handle.request_short_locate(c->symbol, c->quantity));
    } else if (const auto* c = std::get_if<AnswerLocate>(&command)) {
        outcome = as_outcome(c->accept ? handle.accept_short_locate(c->locate_id)
                                       : handle.decline_short_locate(c->locate_id));
    } else if (const auto* c = std::get_if<SearchSymbols>(&command)) {
        Result<std::vector<SymbolSuggest>> found = handle.search_symbol(c->query);
        if (found) answer.suggestions = std::move(*found);
        else outcome = found.error();
    }
    answer.accepted = bool(outcome);
    // Limited to trades: a read whose answer was lost has changed nothing at the broker.
    answer.outcome_unknown = !outcome && outcome.error().outcome_unknown() && is_trade(command);
    answer.reported_later = outcome && std::holds_alternative<CancelOrder>(command) && !handle.cancel_reports_outcome();
    answer.text = answer_text(command, outcome, handle.cancel_reports_outcome());
    // Appended last because answer_text assigns the whole text.
    if (answer.successor_unknown) answer.text += " — its new order is not reported yet: press r before acting on it";
    return answer;
}

}  // namespace tavrik::tui
