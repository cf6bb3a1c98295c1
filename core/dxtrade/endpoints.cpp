/*
 * Builds request targets as strings: text arguments pass through q, while integers are formatted
 * directly because digits and a minus sign need no escaping. The functions share no state, send
 * nothing and check nothing, so an empty argument still yields its key with an empty value.
 */
#include "core/dxtrade/endpoints.h"

#include <fmt/format.h>

#include "core/dxtrade/auth.h"

namespace tavrik::dxtrade::endpoints {

namespace {
std::string q(std::string_view value) { return url_encode_query_value(value); }
}  // namespace

std::string cancel_order(std::string_view account_id, std::string_view order_chain_id) {
    return fmt::format("/api/orders/cancel?accountId={}&orderChainId={}", q(account_id), q(order_chain_id));
}

// The bounds go out as given, without a check that from_ms precedes to_ms.
std::string order_history(int64_t from_ms, int64_t to_ms) {
    return fmt::format("/api/orders/historyToOrders?from={}&to={}", from_ms, to_ms);
}

// A search for "A&B" gives text=A%26B, still one parameter.
std::string suggest(std::string_view text) { return fmt::format("/api/suggest?text={}", q(text)); }

std::string instrument_info(std::string_view symbol) {
    // A fixed New York offset and the ex-dividend data, as the web client asks.
    return fmt::format("/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true", q(symbol));
}

std::string locate_issue(std::string_view account_id, std::string_view symbol, int64_t quantity) {
    return fmt::format("/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", q(account_id), q(symbol),
                       quantity);
}

std::string locate_accept(std::string_view account_id, std::string_view locate_id) {
    // The id's key here is shortLocateOrderId, but locate_decline sends its id as locateId; the
    // two are not interchangeable in this code.
    return fmt::format("/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", q(account_id), q(locate_id));
}

std::string locate_decline(std::string_view account_id, std::string_view locate_id) {
    return fmt::format("/api/shortlocate/decline?accountId={}&locateId={}", q(account_id), q(locate_id));
}

}  // namespace tavrik::dxtrade::endpoints
