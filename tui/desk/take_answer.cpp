#include "tui/desk/take_answer.h"

#include <cmath>
#include <optional>
#include <string>

#include "tui/app.h"
#include "tui/connection.h"
#include "tui/debug_log.h"
#include "tui/forms/instrument_popup.h"
#include "tui/market_panes.h"
#include "tui/model/order_words.h"
#include "tui/model/positions.h"
#include "tui/model/symbol_search.h"

namespace tavrik::tui {

bool submit(App& app, Command command) {
    if (!app.session.handle) return false;
    // Until the broker has confirmed (or refused) a switch, no trade can be
    // said to be on either account.
    if (std::optional<std::string> wait = wait_for_switch(app.session.pending_switch, command)) {
        app.messages.answer(std::move(*wait), app.clock(), MessageKind::Refusal);
        return false;
    }
    // Handed over in the key press that decided it: the account on screen
    // now is the one it was decided on.
    if (std::string* account = trade_account(command); account && account->empty()) *account = app.current_account();
    if (app.session.desk.handle() != app.session.handle.get()) app.session.desk.open(app.session.handle, app.current_account());
    return app.session.desk.submit(std::move(command));
}

namespace {

// The broker took the switch: its confirmation is awaited (the old
// account's orders left the screen at the switcher's Enter).
void switch_accepted(App& app, const std::string& account) {
    // Cancels of the old account's orders will not be reported here.
    app.session.awaited.clear();
    app.session.await_outcome(AwaitedOutcome::Kind::Switch, account, app.clock());
}

// The broker refused the switch: the screen is the old account's again, and
// its orders, which left the screen at Enter, are read back.
void switch_refused(App& app, const std::string& account) {
    if (app.session.pending_switch != account) return;
    app.session.pending_switch.reset();
    const auto [from, to] = today_order_range_ms(app);
    submit(app, ReadOrders{app.current_account(), {from, to}});
}

// The panic key's first press waits for its second: its prompt ("Press …
// again within 3 s …") stays in the footer, not hidden by the words of the
// cancels it sent, unless one is refused.
bool panic_still_armed(const App& app) {
    if (!app.risk.panic_armed) return false;
    const auto since = app.clock() - app.risk.panic_armed->at;
    return since >= std::chrono::system_clock::duration::zero() && since <= kPanicWindow;
}

bool keeps_panic_prompt(const App& app, const Answer& answer) {
    return answer.accepted && std::holds_alternative<CancelOrder>(answer.command) && panic_still_armed(app);
}

// A cancel of the first press that was refused is said, and so is the
// second press still open: the trader must not lose either.
std::optional<std::string> with_panic_prompt(const App& app, const Answer& answer) {
    if (answer.accepted || !std::holds_alternative<CancelOrder>(answer.command) || !panic_still_armed(app) ||
        app.risk.panic_armed->prompt.empty()) {
        return std::nullopt;
    }
    return app.risk.panic_armed->prompt + " — " + answer.text;
}

// An accepted close counts as on its way until the positions show it: a
// second close of the same position could only open the other side.
void note_close(App& app, const ClosePosition& close) {
    for (const Position& p : app.state.positions) {
        if (position_id(p) != close.position_id) continue;
        if (!is_flat(p)) app.orders.answered_closes.push_back({close.position_id, close.symbol, held_quantity(p), app.clock()});
        return;
    }
}

void fold_reads(App& app, std::vector<BrokerEvent>& reads) {
    for (BrokerEvent& event : reads) {
        if (auto* orders = std::get_if<events::Orders>(&event)) app.take_orders(std::move(*orders));
        else if (!take_market_event(app, event)) app.state.apply(std::move(event));
    }
}

// The broker took the order and then rejected it, and its report came
// before this answer: the rejection, with its reason, is the outcome.
std::optional<std::string> rejected_since(const App& app, const Answer& answer) {
    if (!answer.accepted || !answer.placed_id ||
        !(std::holds_alternative<PlaceOrder>(answer.command) || std::holds_alternative<PlaceStop>(answer.command))) {
        return std::nullopt;
    }
    for (const Order* order : app.listed_orders()) {
        if (order->orderId.view() != *answer.placed_id) continue;
        if (order->status.view() == "REJECTED") return rejected_text(*order);
    }
    return std::nullopt;
}

// A symbol search's answer goes to the list it was asked for, when it is
// still the newest request's; never to the footer.
void take_search(App& app, const SearchSymbols& search, Answer& answer) {
    if (!answer.current_session) return;
    const bool taken = answer.accepted
                           ? take_suggestions(app.symbol_search, search.seq, std::move(answer.suggestions))
                           : take_search_failure(app.symbol_search, search.seq, std::move(answer.text));
    if (!taken) debug_log("symbol search {} \"{}\": answered after a newer one, dropped", search.seq, search.query);
}

}  // namespace

void take_answer(App& app, Answer answer) {
    if (const auto* search = std::get_if<SearchSymbols>(&answer.command)) {
        take_search(app, *search, answer);
        return;
    }
    if (const auto* asked = std::get_if<DescribeInstrument>(&answer.command)) {
        // An ended session's answer is not this session's record: "i" asks again.
        const std::string failure = answer.current_session ? answer.text : asked->symbol + ": asked of an ended session";
        take_instrument_answer(app, *asked, answer.accepted && answer.current_session, answer.reads, failure);
    }
    if (answer.current_session) {
        fold_reads(app, answer.reads);
        if (const auto* to = std::get_if<SwitchAccount>(&answer.command)) {
            if (answer.accepted) switch_accepted(app, to->account_id);
            else switch_refused(app, to->account_id);
        }
        if (const auto* close = std::get_if<ClosePosition>(&answer.command); close && answer.accepted) {
            note_close(app, *close);
        }
        if (const auto* stop = std::get_if<PlaceStop>(&answer.command); stop && answer.accepted && answer.placed_id) {
            app.orders.answered_orders.push_back({stop->account_id, *answer.placed_id, stop->order.symbol,
                                                  stop->order.side == "BUY", std::fabs(stop->order.quantity),
                                                  app.clock(), true});
        }
        // Until its report lists it, an answered order still counts as on its way.
        if (const auto* place = std::get_if<PlaceOrder>(&answer.command); place && answer.accepted && answer.placed_id) {
            app.orders.answered_orders.push_back({place->account_id, *answer.placed_id, place->order.symbol,
                                                  place->order.side == "BUY", std::fabs(place->order.quantity),
                                                  app.clock(), false});
        }
        // A cancel whose outcome the broker reports later is awaited.
        if (const auto* cancel = std::get_if<CancelOrder>(&answer.command);
            cancel && answer.reported_later && !keeps_panic_prompt(app, answer)) {
            app.session.await_outcome(AwaitedOutcome::Kind::Cancel, cancel->order_id, app.clock());
        }
        if (const auto* change = std::get_if<ModifyOrder>(&answer.command); change && answer.replaced_by) {
            app.orders.replaced[change->change.order_id] = *answer.replaced_by;
            // The form on that order changes its successor from now on.
            std::optional<OrderChange>& in_form = app.screen.order_entry.changing;
            if (in_form && same_order(*in_form, change->change)) in_form->order_id = *answer.replaced_by;
        }
        // What became of a trade whose answer was lost shows in the orders,
        // read afresh next: the trade itself is never sent again.
        if (answer.outcome_unknown) {
            const auto* cancel = std::get_if<CancelOrder>(&answer.command);
            const auto* change = std::get_if<ModifyOrder>(&answer.command);
            const std::string account = cancel ? cancel->account_id : change ? change->change.account_id : "";
            const auto [from, to] = today_order_range_ms(app);
            submit(app, ReadOrders{account, {from, to}});
        }
    }
    if (answer.text.empty()) return;
    MessageKind kind = answer.rejected ? MessageKind::Rejection
                       : answer.accepted ? MessageKind::Answer
                                         : MessageKind::Refusal;
    // A report of the order that came first may have rejected it: the
    // answer must not undo that with "placed".
    if (std::optional<std::string> rejection = rejected_since(app, answer)) {
        answer.text = std::move(*rejection);
        kind = MessageKind::Rejection;
    }
    // A rejection the order's report said already (App::say_rejection) is
    // not said twice.
    if (kind == MessageKind::Rejection && app.messages.footer() == answer.text) return;
    if (keeps_panic_prompt(app, answer)) {
        app.messages.log(std::move(answer.text), app.clock(), kind);
        return;
    }
    if (std::optional<std::string> both = with_panic_prompt(app, answer)) {
        app.messages.answer(std::move(*both), app.clock(), kind);
        return;
    }
    const auto* place = std::get_if<PlaceOrder>(&answer.command);
    const auto* change = std::get_if<ModifyOrder>(&answer.command);
    const auto* stop = std::get_if<PlaceStop>(&answer.command);
    if ((place && place->origin == OrderOrigin::Form) || (change && change->origin == ChangeOrigin::Form) ||
        (stop && stop->origin == StopOrigin::Form)) {
        app.screen.order_entry.message = answer.text;
        // A rejection is said in the footer too; the rest of the form's
        // words only in the form while it is open.
        if (app.screen.mode == Mode::OrderEntry && kind != MessageKind::Rejection) {
            app.messages.log(std::move(answer.text), app.clock(), kind);
            return;
        }
    }
    // A switch or a cancel whose outcome the broker reports later: that
    // outcome takes the footer when it comes.
    const bool cancel_reported_later = std::holds_alternative<CancelOrder>(answer.command) && answer.reported_later;
    // So is a locate's next step, which the platform pushes.
    const bool locate_step =
        std::holds_alternative<IssueLocate>(answer.command) || std::holds_alternative<AnswerLocate>(answer.command);
    const bool under_way = answer.accepted && (std::holds_alternative<SwitchAccount>(answer.command) ||
                                               cancel_reported_later || locate_step);
    if (under_way) app.messages.progress(std::move(answer.text), app.clock(), kind);
    else app.messages.answer(std::move(answer.text), app.clock(), kind);
}

void take_answers(App& app) {
    for (Answer& answer : app.session.desk.take_answers()) take_answer(app, std::move(answer));
}

}  // namespace tavrik::tui
