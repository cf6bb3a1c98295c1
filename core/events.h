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
// One trade on the tape (time & sales).
struct TapePrint {
    static constexpr std::uint8_t kPastLimit = 1;   // printed outside the limit-up/limit-down band
    static constexpr std::uint8_t kUnreported = 2;  // not reported to the tape (odd lot, late, ...)

    int64_t time_ms = 0;  // the exchange's time, to the second
    double price = 0;
    double size = 0;
    std::string exchange;
    std::uint8_t flags = 0;

    bool past_limit() const { return (flags & kPastLimit) != 0; }
    bool unreported() const { return (flags & kUnreported) != 0; }
    bool operator==(const TapePrint&) const = default;
};
// The prints of the followed symbol that arrived since the last batch, oldest first.
struct Tape {
    std::string symbol;
    std::vector<TapePrint> prints;
};
// One row of the book: a price, the size there and who quotes it (a market
// maker, or the exchange on a book aggregated over the venues).
struct BookLevel {
    double price = 0;
    double size = 0;
    std::string venue;
    bool operator==(const BookLevel&) const = default;
};
// The whole book of the followed symbol after its latest updates, best
// first, at most 10 rows a side. Empty sides after a reset.
struct Book {
    std::string symbol;
    std::vector<BookLevel> bids;
    std::vector<BookLevel> asks;
};
// Where a tape or book stream of a symbol stands, for a pane to say why it is
// empty: `text` is the sentence to show ("" while running).
struct MarketFeedState {
    enum class Feed { Tape, Book };
    enum class State {
        Running,      // asked for; prints or rows follow
        Waiting,      // held back by TWS's pacing; asked for by itself when allowed
        Refused,      // TWS refused it (permission, limit); not asked again until followed anew
        Stopped,      // no longer followed
        Unsupported,  // the back-end has no such stream
    };
    Feed feed = Feed::Tape;
    std::string symbol;
    State state = State::Running;
    std::string text;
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
                                 events::Notice, events::PriceHistory, events::Tape, events::Book,
                                 events::MarketFeedState>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace tavrik
