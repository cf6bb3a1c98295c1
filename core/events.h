#pragma once
// BrokerEvent: one change reported by a broker adapter, carried by value from
// the adapter's threads to the front-end.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/types.h"

namespace tavrik {

namespace events {
struct Accounts {
    std::vector<Account> accounts;
    std::optional<Account> current;
};
struct AccountSwitched {
    std::string account_id;
};
struct Metrics {
    AccountMetrics metrics;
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
struct PriceUpdate {
    PriceQuote quote;
};
struct ShortLocateDestinations {
    std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
    ShortLocateRequest request;
};
struct Heartbeat {};
struct HistoryPoint {
    int64_t time_ms = 0;
    double price = 0;
};
// Prices of a symbol from before the session (the day's one-minute bars),
// oldest first, for the chart to start with.
struct PriceHistory {
    std::string symbol;
    std::vector<HistoryPoint> points;
};
// Something the trader should know that no record carries (a stream that
// stopped, say); the front-end shows the text in its status line.
struct Notice {
    Notice() = default;
    explicit Notice(std::string text_, std::optional<std::string> unknown = std::nullopt)
        : text(std::move(text_)), unknown_symbol(std::move(unknown)) {}

    std::string text;
    // Set when the notice says that the broker does not know this symbol.
    std::optional<std::string> unknown_symbol;
};
}  // namespace events

// One change reported by a broker adapter; the alternatives keep this order.
using BrokerEvent = std::variant<events::Accounts, events::AccountSwitched, events::Metrics, events::Orders,
                                 events::Positions, events::Instruments, events::PriceUpdate,
                                 events::ShortLocateDestinations, events::ShortLocateUpdate, events::Heartbeat,
                                 events::Notice, events::PriceHistory>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace tavrik
