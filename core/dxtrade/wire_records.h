#pragma once
// The JSON objects inside the platform's message bodies and request answers,
// read member by member. Missing or null members are absent unless a record
// says otherwise; a member of the wrong JSON type fails the whole record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dxtrade/types.h"
#include "core/json.h"
#include "core/result.h"

namespace tavrik::dxtrade {

struct AccountsBody {
    std::optional<DxTradeAccount> currentAccount;
    std::vector<DxTradeAccount> availableAccounts;  // missing: empty; null: type error
};

struct AccountMetricsBody {
    std::optional<AccountMetrics> allMetrics;
};

struct QuoteWire {
    std::optional<std::string> symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> markPrice;
    std::optional<int64_t> date;
};

struct TradeWire {
    std::optional<std::string> symbol;
    std::optional<double> last;
    std::optional<int64_t> volume;
    std::optional<int64_t> quantity;
    std::optional<int64_t> time;
    std::optional<int64_t> lastDirection;
};

struct SummaryWire {
    std::optional<std::string> symbol;
    std::optional<double> dayHigh;
    std::optional<double> dayLow;
    std::optional<double> dayOpen;
    std::optional<double> dayClosePrice;
    std::optional<double> prevDayClose;
    std::optional<int64_t> openInterest;
    std::optional<int64_t> quantity;
};

struct ShortLocateDestinationsBody {
    std::vector<std::string> destinationCodes;  // missing: empty
};

// One element of a SHORT_LOCATE_ORDER body. Only `orderId` is required; a
// missing member counts as the empty text or zero, a null one is a type
// error (except `rejectReason`).
struct ShortLocateOrderWire {
    int64_t orderId = 0;
    std::string accountId;
    std::string accountCode;
    int64_t createdTime = 0;
    std::string state;
    std::string symbol;
    int64_t requestedQuantity = 0;
    int64_t offerQuantity = 0;
    int64_t filledQuantity = 0;
    double offerPrice = 0.0;
    double fillPrice = 0.0;
    double totalPrice = 0.0;
    std::string provider;
    int64_t expiresIn = 0;
    std::optional<std::string> rejectReason;
};

// Body of the four short-locate update messages.
struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> requestId;
    std::optional<std::string> symbol;
    std::optional<int64_t> requestedQuantity;
    std::optional<int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<int64_t> availableQuantity;
    std::optional<double> rate;
    std::optional<double> ratePerShare;
    std::optional<double> totalCost;
    std::optional<std::string> expiresAt;
    std::optional<int64_t> expirationTime;
    std::optional<int64_t> createdTime;
    std::optional<std::string> message;
};

// One suggestion of the symbol search answer.
struct DxTradeSuggest {
    Json id;  // null when missing
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> type;
};

struct SuggestResponse {
    std::vector<DxTradeSuggest> suggests;  // missing: empty
};

Result<DxTradeAccount> dxtrade_account_from_json(const Json& value);
Result<AccountsBody> accounts_body_from_json(const Json& value);
Result<AccountMetricsBody> account_metrics_body_from_json(const Json& value);
Result<QuoteWire> quote_wire_from_json(const Json& value);
Result<TradeWire> trade_wire_from_json(const Json& value);
Result<SummaryWire> summary_wire_from_json(const Json& value);
Result<ShortLocateDestinationsBody> short_locate_destinations_from_json(const Json& value);
Result<ShortLocateOrderWire> short_locate_order_from_json(const Json& value);
Result<ShortLocateUpdateBody> short_locate_update_from_json(const Json& value);
Result<DxTradeSuggest> suggest_from_json(const Json& value);
Result<SuggestResponse> suggest_response_from_json(const Json& value);

}  // namespace tavrik::dxtrade
