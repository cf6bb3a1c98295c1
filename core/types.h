#pragma once
// Broker-neutral records. Field names of the records read from the platform's
// JSON keep the wire's lowerCamel spelling.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/optional_list.h"
#include "core/slim_optional.h"
#include "core/text.h"

namespace tavrik {

// A JSON value kept unparsed, as its compact text.
using RawJson = std::string;

// Orders are held by the thousand (a busy day's table), so their fields use
// the compact optionals: Text for strings, SlimOptional for numbers,
// OptionalList (one leg inline) for the legs.
struct OrderLeg {
    Text instrument;
    Text positionEffect;
    SlimOptional<double> price;
    SlimOptional<double> legRatio;
    SlimOptional<double> quantity;
    SlimOptional<double> filledQuantity;
    SlimOptional<double> remainingQuantity;
    SlimOptional<double> averagePrice;

    bool operator==(const OrderLeg&) const = default;
};

struct Order {
    Text account;
    Text orderId;
    Text orderCode;
    SlimOptional<int64_t> version;
    Text clientOrderId;
    Text actionCode;
    SlimOptional<int64_t> legCount;
    Text type;
    Text instrument;
    Text status;
    std::optional<bool> finalStatus;
    Text side;
    Text tif;
    OptionalList<OrderLeg> legs;
    Text issueTime;
    Text transactionTime;
    Text orderChainId;
    SlimOptional<double> quantity;
    SlimOptional<double> limitPrice;
    SlimOptional<double> averagePrice;
    SlimOptional<double> filledQuantity;
    SlimOptional<double> remainingQuantity;
    Text timeInForce;
    Text instruments;  // raw JSON: the instruments by symbol, as sent
    SlimOptional<int64_t> createdTime;
    SlimOptional<int64_t> modifiedTime;
    SlimOptional<int64_t> lastFillTime;
    // Set by the IBKR adapter from TWS's order record; not read from or
    // written to the JSON layout: a stop order's stop price, and for a
    // bracket's child the id of the entry it hangs on.
    SlimOptional<double> stopPrice;
    Text parentOrderId;
    // The broker books the profit of this order's fills itself (IBKR: TWS
    // reported executions of it): realisedPnl is then the whole of it, the
    // sum of its executions' commission reports, absent while none has
    // realised anything (an opening order). Like the two above, not part of
    // the JSON layout.
    bool realisedByBroker = false;
    SlimOptional<double> realisedPnl;
    // Why the broker rejected the order, in its words (DXtrade: the pushed
    // order's rejectReason; IBKR: TWS's error text for the order id). Not
    // part of the JSON layout either.
    Text rejectReason;

    bool operator==(const Order&) const = default;
};

struct PositionKey {
    std::optional<std::string> instrumentId;
    std::optional<std::string> positionCode;

    bool operator==(const PositionKey&) const = default;
};

struct Position {
    std::optional<std::string> uid;
    std::optional<std::string> accountId;
    std::optional<PositionKey> positionKey;
    std::optional<double> quantity;
    std::optional<double> cost;
    std::optional<double> costBasis;
    std::optional<double> openCost;
    std::optional<double> marginRate;
    std::optional<int64_t> time;
    std::optional<int64_t> modifiedTime;
    std::optional<std::string> userLogin;
    std::optional<RawJson> takeProfit;
    std::optional<RawJson> stopLoss;
    std::optional<std::string> symbol;

    bool operator==(const Position&) const = default;
};

struct Instrument {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> subtype;
    std::optional<std::string> currency;
    std::optional<int32_t> currencyPrecision;
    std::optional<int32_t> precision;
    std::optional<double> pipsSize;
    std::optional<double> quantityIncrement;
    std::optional<int32_t> quantityPrecision;
    std::optional<double> priceIncrement;
    std::optional<double> lotSize;
    std::optional<double> multiplier;
    std::optional<bool> open;
    std::optional<std::string> tradingHours;
    std::optional<std::map<std::string, std::string>> additionalFields;

    bool operator==(const Instrument&) const = default;
};

struct AccountMetrics {
    std::optional<double> availableFunds;
    std::optional<double> openPl;
    std::optional<double> equity;
    std::optional<double> initialMargin;
    std::optional<double> maintenanceMargin;
    std::optional<double> netLiquidation;
    std::optional<double> cashWithoutLoan;
    std::optional<double> stockBuyingPower;
    std::optional<double> settledFunds;
    std::optional<double> dayClosedPl;
    std::optional<double> dayNetPl;
    std::optional<double> dayOpenPl;

    bool operator==(const AccountMetrics&) const = default;
};

struct Account {
    std::string id;
    std::optional<std::string> accountCode;
    std::optional<std::string> cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;
    std::optional<bool> paperMoney;

    // Paper only when the broker said so; false and unknown both count as live.
    bool is_paper() const { return paperMoney.value_or(false); }

    bool operator==(const Account&) const = default;
};

struct PriceQuote {
    std::string symbol;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<int64_t> time;
    // How current the prices are, where the broker says: "live", "delayed",
    // "frozen" or "delayed frozen". Absent in an update: unchanged.
    std::optional<std::string> feed{};
    // The close of the previous trading session, where the broker gives one
    // (the base of the day's change). Absent in an update: unchanged.
    std::optional<double> previousClose{};

    bool operator==(const PriceQuote&) const = default;
};

struct SymbolSuggest {
    std::optional<std::string> id;
    std::optional<std::string> symbol;
    std::optional<std::string> description;
    std::optional<std::string> type;

    bool operator==(const SymbolSuggest&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "Pending", "Quoted", … exactly the value names.
const char* to_string(ShortLocateStatus status);

struct ShortLocateQuote {
    std::string expiresAt;  // epoch_ms_to_iso text, empty when the broker gave none
    int64_t quantity = 0;
    double price = 0.0;
    double total = 0.0;

    bool operator==(const ShortLocateQuote&) const = default;
};

struct ShortLocateRequest {
    std::string id;
    std::string symbol;
    std::string destination;
    std::string createdAt;
    std::optional<ShortLocateQuote> quote;
    int64_t requestedQuantity = 0;
    ShortLocateStatus status = ShortLocateStatus::Pending;

    bool operator==(const ShortLocateRequest&) const = default;
};

// "%Y-%m-%dT%H:%M:%SZ" in UTC; milliseconds dropped. Empty for a negative
// value that is not a whole second, or one outside the calendar range.
std::string epoch_ms_to_iso(int64_t ms);

// An order's key in the session: orderChainId, else orderId (may be absent/empty).
Text order_key(const Order& order);

// Lets equal texts longer than Text's inline capacity share one buffer across
// a list of orders (the account, the instruments JSON, … repeat in every
// order of a message).
void share_equal_text(std::vector<Order>& orders);

}  // namespace tavrik
