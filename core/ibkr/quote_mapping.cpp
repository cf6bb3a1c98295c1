/*
 * Translates one TWS market-data message into a partial quote that sets only what the message
 * brings: a price, a trade time or just a freshness label. quote_from_market_data() lets
 * std::visit pick the Reader overload for the message's type. The caller keeps data_type between
 * the messages of a request, since an announcement in one message decides the label of the prices
 * after it.
 */
#include "core/ibkr/quote_mapping.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

namespace tavrik::ibkr {

namespace {

enum class Field { None, Bid, Ask, Last, PreviousClose };

struct PriceTick {
    Field field;
    bool delayed;
};

// Live and delayed ids of the same price map to one field; the flag serves only to choose a label
// while no data type is known.
PriceTick price_tick(int tick_type) {
    switch (tick_type) {
        case tws::tick::kBid: return {Field::Bid, false};
        case tws::tick::kAsk: return {Field::Ask, false};
        case tws::tick::kLast: return {Field::Last, false};
        case tws::tick::kDelayedBid: return {Field::Bid, true};
        case tws::tick::kDelayedAsk: return {Field::Ask, true};
        case tws::tick::kDelayedLast: return {Field::Last, true};
        case tws::tick::kClose: return {Field::PreviousClose, false};
        case tws::tick::kDelayedClose: return {Field::PreviousClose, true};
        default: return {Field::None, false};
    }
}

constexpr int kDelayedDataNotice = 10167;
constexpr int kLastTradeTime = 45;
constexpr int kDelayedLastTradeTime = 88;

PriceQuote labelled(const std::string& symbol, const char* label) {
    PriceQuote quote;
    quote.symbol = symbol;
    // A null label leaves feed unset.
    if (label) quote.feed = label;
    return quote;
}

// Holds references, so it must not outlive the call it is made for; through data_type even its
// const operators update the caller's value.
struct Reader {
    const std::string& symbol;
    std::optional<int>& data_type;

    // Before TWS named the data type, the tick ids tell live from delayed.
    const char* label(bool delayed_id) const {
        // The announced type wins over the tick id: a live bid id under type 2 is labelled
        // "frozen". An announced type outside 1 to 4 gives no label.
        if (data_type) return feed_label(*data_type);
        return delayed_id ? "delayed" : "live";
    }

    std::optional<PriceQuote> operator()(const tws::TickPrice& tick) const {
        const PriceTick kind = price_tick(tick.tick_type);
        // -1 (or any price that is not positive) means no value right now.
        if (kind.field == Field::None || !std::isfinite(tick.price) || tick.price <= 0) return std::nullopt;
        PriceQuote quote = labelled(symbol, label(kind.delayed));
        if (kind.field == Field::Bid) quote.bid = tick.price;
        if (kind.field == Field::Ask) quote.ask = tick.price;
        if (kind.field == Field::Last) quote.last = tick.price;
        if (kind.field == Field::PreviousClose) quote.previousClose = tick.price;
        return quote;
    }
    std::optional<PriceQuote> operator()(const tws::MarketDataType& type) const {
        // Stored even when it is a value feed_label() does not know. The update goes out without a
        // price, so the label changes before the next tick.
        data_type = type.type;
        return labelled(symbol, feed_label(type.type));
    }
    std::optional<PriceQuote> operator()(const tws::Notice& notice) const {
        if (notice.code != kDelayedDataNotice) return std::nullopt;
        // Delayed data follows on the same request; a frozen request stays frozen.
        if (data_type != tws::market_data_type::kDelayedFrozen) data_type = tws::market_data_type::kDelayed;
        return labelled(symbol, feed_label(*data_type));
    }
    std::optional<PriceQuote> operator()(const tws::TickString& tick) const {
        if (tick.tick_type != kLastTradeTime && tick.tick_type != kDelayedLastTradeTime) return std::nullopt;
        char* end = nullptr;
        const long long seconds = std::strtoll(tick.value.c_str(), &end, 10);
        // Past the year 292 million the milliseconds no longer fit: no time.
        if (tick.value.empty() || *end != '\0' || seconds <= 0 ||
            seconds > std::numeric_limits<int64_t>::max() / 1000)
            return std::nullopt;
        // A trade time carries no freshness label.
        PriceQuote quote = labelled(symbol, nullptr);
        quote.time = static_cast<int64_t>(seconds) * 1000;
        return quote;
    }
    // Catches the message types without an overload above; a type newly added to the variant
    // compiles and is ignored until it gets its own.
    template <typename Other>
    std::optional<PriceQuote> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

const char* feed_label(int market_data_type) {
    switch (market_data_type) {
        case tws::market_data_type::kLive: return "live";
        case tws::market_data_type::kFrozen: return "frozen";
        case tws::market_data_type::kDelayed: return "delayed";
        case tws::market_data_type::kDelayedFrozen: return "delayed frozen";
        default: return nullptr;
    }
}

std::optional<PriceQuote> quote_from_market_data(const std::string& symbol, const tws::MarketData& data,
                                                 std::optional<int>& data_type) {
    return std::visit(Reader{symbol, data_type}, data);
}

}  // namespace tavrik::ibkr
