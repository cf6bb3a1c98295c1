// Order endpoints of the simulated platform: pre-check, order, cancel,
// position close and the replay of the order history.

#include <cmath>

#include <fmt/format.h>

#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/wire.h"

namespace tavrik::sim {

namespace {

using Json = nlohmann::json;

// Turns a refusal by the book into an HTTP error. Invalid leaves the switch for the 400 below; as
// there is no default case, compilers can warn when a new kind is not handled.
SimResponse refused(const Refusal& refusal) {
    switch (refusal.kind) {
        case Refusal::Kind::NotFound: return error_response(404, "NOT_FOUND", refusal.message);
        case Refusal::Kind::Conflict: return error_response(409, "CONFLICT", refusal.message);
        case Refusal::Kind::Invalid: break;
    }
    return error_response(400, "INVALID_ORDER", refusal.message);
}

// The instrument id stays outside the request because it serves only to cross-check the symbol in
// check_order_refs(). It is empty when the client sent none.
struct ParsedOrder {
    OrderRequest request;
    std::optional<int64_t> instrument_id;
};

// Reads the order body that the platform's client posts; every field is
// checked, since a half-understood order must never reach the book.
std::optional<std::string> parse_order(const std::string& text, ParsedOrder& out) {
    // The result is the error text, or nothing on success. Fields are written to out as they are
    // checked, so after an error it may be half filled and must not be used.
    const auto body = Json::parse(text, nullptr, false);
    if (!body.is_object()) return "Order body must be a JSON object";
    auto& r = out.request;

    // With a null default, a missing member and an explicit null fail the same type test.
    const auto account = body.value("accountId", Json());
    if (!account.is_string() || account.get<std::string>().empty()) return "accountId is required";
    r.account = account.get<std::string>();

    // Comparing a JSON value with a text is simply false for other types, so a number or a missing
    // member ends in the error branch without a separate type check.
    const auto side = body.value("orderSide", Json());
    if (side == "BUY") r.side = Side::Buy;
    else if (side == "SELL") r.side = Side::Sell;
    else return "orderSide must be BUY or SELL";

    const auto type = body.value("orderType", Json());
    if (type == "LIMIT") r.type = OrderType::Limit;
    else if (type == "MARKET") r.type = OrderType::Market;
    else return fmt::format("Order type {} is not supported", type.dump());

    const auto quantity = body.value("quantity", Json());
    // The type test must come first, because get<double>() throws on a value that is not a number.
    if (!quantity.is_number() || !std::isfinite(quantity.get<double>()) || quantity.get<double>() == 0)
        return "quantity must be a non-zero number";
    const double signed_quantity = quantity.get<double>();
    // The client signs the quantity, while the request keeps side and size apart. SELL with -100
    // passes and is stored as 100; BUY with -100 or SELL with 100 is refused.
    if ((signed_quantity < 0) != (r.side == Side::Sell)) return "The sign of quantity does not match orderSide";
    r.quantity = std::fabs(signed_quantity);

    const auto legs = body.value("legs", Json());
    // The size is tested before legs[0] is read, since reading past the end of a constant array is
    // undefined.
    if (!legs.is_array() || legs.size() != 1 || !legs[0].is_object()) return "Exactly one leg is supported";
    const auto& leg = legs[0];
    const auto symbol = leg.value("symbol", Json());
    if (!symbol.is_string() || symbol.get<std::string>().empty()) return "The leg needs a symbol";
    r.symbol = symbol.get<std::string>();
    // Only the type is checked here; any text is passed on as it came.
    const auto effect = leg.value("positionEffect", Json("OPENING"));
    if (!effect.is_string()) return "positionEffect must be a string";
    r.position_effect = effect.get<std::string>();
    // The id may be left out, but an explicit null is refused, unlike limitPrice below, where null
    // means no price.
    if (leg.contains("instrumentId")) {
        if (!leg["instrumentId"].is_number_integer()) return "instrumentId must be an integer";
        out.instrument_id = leg["instrumentId"].get<int64_t>();
    }

    const auto limit = body.value("limitPrice", Json());
    if (!limit.is_null()) {
        if (!limit.is_number()) return "limitPrice must be a number";
        r.limit_price = limit.get<double>();
    }

    // DAY applies only when the member is missing. An explicit null is kept as null and refused as
    // unsupported.
    const auto tif = body.value("timeInForce", Json("DAY"));
    if (tif == "DAY") r.tif = TimeInForce::Day;
    else if (tif == "GTC") r.tif = TimeInForce::Gtc;
    else if (tif == "IOC") r.tif = TimeInForce::Ioc;
    else return fmt::format("Time in force {} is not supported", tif.dump());

    const auto request_id = body.value("requestId", Json(""));
    if (!request_id.is_string()) return "requestId must be a string";
    r.request_id = request_id.get<std::string>();
    return std::nullopt;
}

// The order's account must be the user's, and an instrument id, when sent,
// must name the same instrument as the symbol.
std::optional<SimResponse> check_order_refs(Book& book, const ParsedOrder& order) {
    if (!book.find_account(order.request.account))
        return error_response(404, "NOT_FOUND", fmt::format("Unknown account {}", order.request.account));
    // An unknown symbol is not refused here; the request goes on to the book with it. For a known
    // one, a sent id of 43 against the instrument's 42 gives a 400.
    const auto* instrument = book.find_instrument(order.request.symbol);
    if (instrument && order.instrument_id && *order.instrument_id != instrument->id)
        return error_response(400, "INVALID_ORDER",
                              fmt::format("instrumentId {} is not {}", *order.instrument_id, instrument->symbol));
    return std::nullopt;
}

}  // namespace

// Runs the same parsing and reference checks as place_order(), but asks the book only to check the
// order and answers with the resulting metrics, so there is nothing to push.
SimResponse Platform::precheck_order(Session&, const SimRequest& request) {
    ParsedOrder order;
    if (auto error = parse_order(request.body, order)) return error_response(400, "INVALID_ORDER", *error);
    const auto now = clock_();
    return market_->with([&](Book& book) -> SimResponse {
        if (auto error = check_order_refs(book, order)) return *error;
        const auto outcome = book.check(order.request, now);
        if (!outcome.ok()) return refused(outcome.refusal());
        return json_response(200, wire::metrics(outcome.value()));
    });
}

// Parses before entering the market, so a malformed body never reaches the book. A 200 does not
// mean the order was accepted: a placed order can carry a reject reason, which is then part of the
// answer.
SimResponse Platform::place_order(Session&, const SimRequest& request) {
    ParsedOrder order;
    if (auto error = parse_order(request.body, order)) return error_response(400, "INVALID_ORDER", *error);
    const auto now = clock_();
    return market_->with([&](Book& book) -> SimResponse {
        if (auto error = check_order_refs(book, order)) return *error;
        const auto outcome = book.place(order.request, now);
        if (!outcome.ok()) return refused(outcome.refusal());
        // The pushes are queued before the answer is built, so they are in outbox_ by the time the
        // client's response is returned.
        push_changes(book);
        const auto* placed = book.find_order(outcome.value());
        wire::Json answer;
        answer["orderId"] = placed->id;
        // Clients see the order's own id shifted by chain_offset_, and cancel_order() shifts it
        // back. With an offset of 1000, order 7 is chain 1007.
        answer["orderChainId"] = placed->id + chain_offset_;
        answer["requestId"] = placed->request_id;
        answer["status"] = to_string(placed->status);
        if (!placed->reject_reason.empty()) answer["rejectReason"] = placed->reject_reason;
        return json_response(200, answer);
    });
}

// Cancels an order by its chain number, in the way cancel_handling_ selects: left pending, filled
// in full or by half first, or cancelled directly.
SimResponse Platform::cancel_order(Session& session, const SimRequest& request) {
    SimResponse error;
    const auto account = account_param(session, request, error);
    // An empty account is the sign that account_param() failed, with the response to send in
    // error.
    if (account.empty()) return error;
    const auto query = request.query();
    auto chain = query.contains("orderChainId") ? parse_int64(query.at("orderChainId")) : std::nullopt;
    if (!chain) return error_response(400, "INVALID_REQUEST", "orderChainId must be an order number");
    // Kept because chain is shifted to the book's id next, while the answers must repeat the
    // number the client sent.
    const int64_t named = *chain;
    *chain -= chain_offset_;  // the book keeps orders by their own id
    const auto now = clock_();
    return market_->with([&](Book& book) -> SimResponse {
        // Neither of these two modes reaches book.cancel(). FillsFirst asks for a fill of 1e300,
        // more than any real order holds, so the quantity sets no limit; NeverConfirmed leaves the
        // book alone. The client gets PENDING_CANCEL in both.
        if (cancel_handling_ == CancelHandling::NeverConfirmed || cancel_handling_ == CancelHandling::FillsFirst) {
            // Taken, to be carried out later: what becomes of the order is
            // pushed, if anything ever is.
            if (cancel_handling_ == CancelHandling::FillsFirst && book.fill_at_limit(account, *chain, 1e300, now))
                push_changes(book);
            wire::Json answer;
            answer["orderChainId"] = named;
            answer["status"] = "PENDING_CANCEL";
            return json_response(200, answer);
        }
        // Fills half of the order's full quantity, 50 of 100, and then goes on to the ordinary
        // cancel. The changes of both steps are pushed together after it.
        if (cancel_handling_ == CancelHandling::HalfFillsFirst) {
            if (const auto* order = book.find_order(*chain))
                book.fill_at_limit(account, *chain, order->quantity / 2, now);
        }
        const auto outcome = book.cancel(account, *chain, now);
        if (!outcome.ok()) return refused(outcome.refusal());
        push_changes(book);
        wire::Json answer;
        answer["orderChainId"] = named;
        answer["status"] = "CANCELLED";
        return json_response(200, answer);
    });
}

// Finds the position by its code within one account and has the book close it, which yields an
// order whose id is returned.
SimResponse Platform::close_position(Session& session, const SimRequest& request) {
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("positionKey") || !body["positionKey"].is_object())
        return error_response(400, "INVALID_REQUEST", "positionKey is required");
    const auto& key = body["positionKey"];
    std::string code;
    // The code may come as text or as a whole number, 123 or "123". Text is read with get()
    // because dump() would keep the quotation marks around it.
    if (key.value("positionCode", Json()).is_string()) code = key["positionCode"].get<std::string>();
    else if (key.value("positionCode", Json()).is_number_integer()) code = key["positionCode"].dump();
    if (code.empty()) return error_response(400, "INVALID_REQUEST", "positionCode is required");
    // Without an accountId the position is looked for in the account the session currently shows.
    const auto account_json = key.value("accountId", Json(session.current_account));
    if (!account_json.is_string()) return error_response(400, "INVALID_REQUEST", "accountId must be a string");
    const auto account = account_json.get<std::string>();
    const auto symbol = key.value("symbol", Json());
    const auto request_id = body.value("requestId", Json(""));
    if (!request_id.is_string()) return error_response(400, "INVALID_REQUEST", "requestId must be a string");

    const auto now = clock_();
    return market_->with([&](Book& book) -> SimResponse {
        if (!book.find_account(account)) return error_response(404, "NOT_FOUND", fmt::format("Unknown account {}", account));
        const SimPosition* held = nullptr;
        // The list is held in a local because held points into it and is used until the book has
        // been called.
        const auto positions = book.positions(account);
        for (const auto& p : positions)
            if (p.code == code) held = &p;
        if (!held) return error_response(404, "NOT_FOUND", fmt::format("No open position {}", code));
        // The symbol is optional and serves as a cross-check: when sent as text, it must match the
        // position found.
        if (symbol.is_string() && symbol != held->symbol)
            return error_response(400, "INVALID_REQUEST",
                                  fmt::format("Position {} is {}, not {}", code, held->symbol, symbol.get<std::string>()));
        const auto outcome = book.close_position(account, code, request_id.get<std::string>(), now);
        if (!outcome.ok()) return refused(outcome.refusal());
        push_changes(book);
        wire::Json answer;
        answer["orderId"] = outcome.value();
        answer["requestId"] = request_id;
        return json_response(200, answer);
    });
}

// The HTTP answer has no body; the orders arrive as an ORDERS message on the session's push
// channels. A session without a channel therefore gets none.
SimResponse Platform::order_history(Session& session, const SimRequest& request) {
    const auto query = request.query();
    const auto from = query.contains("from") ? parse_int64(query.at("from")) : std::nullopt;
    const auto to = query.contains("to") ? parse_int64(query.at("to")) : std::nullopt;
    if (!from || !to || *from > *to)
        return error_response(400, "INVALID_REQUEST", "from and to must be epoch milliseconds, from not after to");
    market_->with([&](Book& book) {
        // Every order alive at some moment of the range, in the account shown.
        wire::Json orders = wire::Json::array();
        // Keeps orders whose span from creation to last change touches the range, both ends
        // included. For 1000 to 2000, one created at 500 and changed at 1500 is in, as is one
        // created at 2000; one last changed at 900 is out.
        for (const auto& o : book.orders(session.current_account))
            if (o.created_ms <= *to && o.modified_ms >= *from) {
                orders.push_back(wire::order(o, chain_offset_));
                // Notes only the orders that pass the filter, so the record matches what is
                // pushed.
                if (options_.record) options_.record->note(o);
            }
        // Sent even when nothing matched, so the client can tell an empty range from an answer
        // still to come.
        push(session, wire::envelope("ORDERS", session.current_account, orders));
    });
    SimResponse r;
    r.content_type = "text/plain; charset=UTF-8";
    return r;
}

}  // namespace tavrik::sim
