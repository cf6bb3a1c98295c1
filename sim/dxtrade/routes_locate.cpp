// Short-locate endpoints of the simulated platform. The outcome of each step
// reaches the client through the push channel.

#include <fmt/format.h>

#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

namespace {

// Turns the book's refusal into an HTTP answer. Invalid leaves the switch and shares the final
// return, which also covers a kind without a case of its own.
SimResponse refused(const Refusal& refusal) {
    switch (refusal.kind) {
        case Refusal::Kind::NotFound: return error_response(404, "NOT_FOUND", refusal.message);
        case Refusal::Kind::Conflict: return error_response(409, "CONFLICT", refusal.message);
        case Refusal::Kind::Invalid: break;
    }
    return error_response(400, "INVALID_REQUEST", refusal.message);
}

// A missing parameter and one that is not a number both give nullopt, so callers need a single
// check.
std::optional<int64_t> int_param(const SimRequest& request, const char* name) {
    const auto query = request.query();
    const auto it = query.find(name);
    return it == query.end() ? std::nullopt : parse_int64(it->second);
}

}  // namespace

SimResponse Platform::issue_locate(Session& session, const SimRequest& request) {
    SimResponse error;
    // An empty account means the lookup failed and `error` holds the answer to send; the other
    // locate handlers rely on this too.
    const auto account = account_param(session, request, error);
    if (account.empty()) return error;
    const auto query = request.query();
    const auto symbol = query.contains("symbol") ? query.at("symbol") : std::string{};
    const auto quantity = int_param(request, "quantity");
    // Only presence and form are checked here. A quantity of 0 still goes to the book, and if the
    // book refuses it, `refused` builds the answer.
    if (symbol.empty() || !quantity)
        return error_response(400, "INVALID_REQUEST", "symbol and a whole quantity are required");
    const auto now = clock_();
    return market_->with([&](Book& book) {
        const auto outcome = book.issue_locate(account, symbol, *quantity, now);
        if (!outcome.ok()) return refused(outcome.refusal());
        push_changes(book);
        wire::Json answer;
        answer["orderId"] = outcome.value();
        return json_response(200, answer);
    });
}

SimResponse Platform::accept_locate(Session& session, const SimRequest& request) {
    SimResponse error;
    const auto account = account_param(session, request, error);
    if (account.empty()) return error;
    const auto id = int_param(request, "shortLocateOrderId");
    if (!id) return error_response(400, "INVALID_REQUEST", "shortLocateOrderId must be a locate number");
    const auto now = clock_();
    return market_->with([&](Book& book) {
        const auto outcome = book.accept_locate(account, *id, now);
        // An offer found expired is reported too, even though the accept fails.
        push_changes(book);
        if (!outcome.ok()) return refused(outcome.refusal());
        wire::Json answer;
        answer["orderId"] = *id;
        // The accept succeeded, so the locate exists and the pointer can be followed. Its state is
        // read back from the book because the answer reports what the accept led to, not a fixed
        // word.
        answer["state"] = wire::locate_state_word(book.find_locate(*id)->state);
        return json_response(200, answer);
    });
}

SimResponse Platform::decline_locate(Session& session, const SimRequest& request) {
    SimResponse error;
    const auto account = account_param(session, request, error);
    if (account.empty()) return error;
    const auto id = int_param(request, "locateId");
    if (!id) return error_response(400, "INVALID_REQUEST", "locateId must be a locate number");
    const auto now = clock_();
    return market_->with([&](Book& book) {
        const auto outcome = book.decline_locate(account, *id, now);
        if (!outcome.ok()) return refused(outcome.refusal());
        // Reached only after a successful decline. The declined locate goes out through
        // locate_message as a status message, while the HTTP answer repeats the outcome to the
        // caller.
        push_changes(book);
        wire::Json answer;
        answer["orderId"] = *id;
        answer["state"] = "DECLINED";
        return json_response(200, answer);
    });
}

}  // namespace tavrik::sim
