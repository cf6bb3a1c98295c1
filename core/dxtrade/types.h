#pragma once
// The DXtrade platform's pushed messages: the JSON envelope, the adapter's
// typed form of each message (DxTradeMessage) and its broker-neutral events.
//
// Decoding never fails as a whole: a body that does not match its wire record
// becomes msg::Unknown (with a diagnostic) and yields no events.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/events.h"
#include "core/json.h"
#include "core/result.h"
#include "core/types.h"

namespace tavrik::dxtrade {

// One pushed message: {"type": …, "accountId": …, "body": …}.
struct WsEnvelope {
    std::string type;
    Json accountId;  // null when the key is missing
    Json body;       // null when the key is missing
    // QUOTE and TRADE bodies that parse_envelope read straight into prices
    // (the busy path); `body` is then left null and into_message takes these.
    std::optional<std::vector<PriceQuote>> prices;
    std::vector<std::optional<int64_t>> trade_sizes;  // TRADE: each price's trade size
};

// Reads one envelope from JSON text (trailing white space allowed). Fails on
// malformed JSON, a key given twice anywhere in the text, a missing or
// non-string `type`, or a document that is not an object. The error's text
// is the JSON reader's message.
Result<WsEnvelope> parse_envelope(std::string_view text);
// The same for an already parsed value.
Result<WsEnvelope> envelope_from_json(Json value);

// An account as the platform describes it in an ACCOUNTS body.
struct DxTradeAccount {
    Json id;  // any JSON value
    std::optional<std::string> accountCode;
    std::optional<bool> paperMoney;
    std::optional<std::string> cashType;
    std::optional<std::vector<std::string>> tradeAssetTypes;
    std::optional<std::string> currency;
};

Account into_normalized(DxTradeAccount account);

// The variants of DxTradeMessage, in the platform's order of importance.
namespace msg {
struct Accounts {
    std::vector<DxTradeAccount> available;
    std::optional<DxTradeAccount> current;
};
struct AccountSwitched {
    std::string account_id;
};
struct AccountMetrics {
    tavrik::AccountMetrics metrics;
    std::string account_id;
};
struct Orders {
    std::string account_id;
    std::vector<Order> orders;
};
struct Positions {
    std::string account_id;
    std::vector<Position> positions;
};
struct Instruments {
    std::vector<Instrument> instruments;
};
struct Quotes {
    std::vector<PriceQuote> quotes;
};
struct Trades {
    std::vector<PriceQuote> quotes;
    // Each trade's size (`quantity`), one per quote, where the element gave one.
    std::vector<std::optional<int64_t>> sizes;
};
struct Summaries {
    // Each carries only the previous session's close, for the symbols whose
    // summary gives one.
    std::vector<PriceQuote> quotes;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
};
struct ShortLocateOrders {
    std::vector<ShortLocateRequest> requests;
};
struct Unknown {
    std::string type;
    Json body;
};
}  // namespace msg

using DxTradeMessage =
    std::variant<msg::Accounts, msg::AccountSwitched, msg::AccountMetrics, msg::Orders, msg::Positions,
                 msg::Instruments, msg::Quotes, msg::Trades, msg::Summaries, msg::ShortLocateDestinations,
                 msg::ShortLocateUpdate, msg::ShortLocateOrders, msg::Unknown>;

// Typed form of one envelope. Never fails.
DxTradeMessage into_message(WsEnvelope envelope);

// Broker events of one message, in order. Never fails.
std::vector<BrokerEvent> into_broker_events(DxTradeMessage message);

// null → "", string → itself, number → as the JSON writer prints it,
// anything else → compact JSON text.
std::string value_to_string(const Json& value);

}  // namespace tavrik::dxtrade
