#pragma once
// The contract between the front-end and a broker back-end: the request
// interface (BrokerHandle), the event stream (BrokerStreamer, BrokerEvent)
// and what a successful connect hands over (BrokerSession).

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/events.h"
#include "core/result.h"
#include "core/state.h"
#include "core/types.h"

namespace tavrik {

// A change of one working limit order, decided from the order as the screen
// showed it: the order's identity, what it was, and the new price and size.
struct OrderChange {
    std::string account_id;
    std::string order_id;
    std::string symbol;
    std::string side;  // "BUY" / "SELL", as the order has it
    std::string tif;
    double quantity = 0;     // the new quantity
    double limit_price = 0;  // the new limit price
    // The new stop price of a stop order (which has no limit price); absent
    // for a limit order.
    std::optional<double> stop_price = std::nullopt;

    // The price the change moves: a stop's stop price, else the limit price.
    double price() const { return stop_price.value_or(limit_price); }
    void set_price(double price) {
        if (stop_price) stop_price = price;
        else limit_price = price;
    }

    bool operator==(const OrderChange&) const = default;
};

// An entry with its protective orders: a parent limit order, a stop and an
// optional target, the two children one-cancels-other.
struct BracketOrder {
    std::string symbol;
    std::string side;  // of the entry; the children take the other side
    double quantity = 0;
    double entry_price = 0;
    double stop_price = 0;
    std::optional<double> target_price;
    std::string tif;

    bool operator==(const BracketOrder&) const = default;
};

// A stop order: STOP (a market order once the price reaches stop_price),
// STOP LIMIT (a limit order at limit_price then), TRAIL (a stop that
// follows the best price by trail_amount or trail_percent, never back) and
// TRAIL LIMIT (its limit limit_offset beyond the stop). A trail's
// stop_price, when given, is where its stop starts.
struct StopOrder {
    enum class Kind { Stop, StopLimit, Trail, TrailLimit };

    std::string symbol;
    std::string side;  // "BUY" / "SELL"
    double quantity = 0;
    Kind kind = Kind::Stop;
    std::optional<double> stop_price;
    std::optional<double> limit_price;    // STOP LIMIT
    std::optional<double> trail_amount;   // TRAIL, TRAIL LIMIT: one of the two
    std::optional<double> trail_percent;  // 1.5 = 1.5 %
    std::optional<double> limit_offset;   // TRAIL LIMIT
    std::string tif = "GTC";

    bool operator==(const StopOrder&) const = default;
};

// The form's words for the kinds: "STOP", "STOP LIMIT", "TRAIL", "TRAIL LIMIT".
const char* stop_kind_name(StopOrder::Kind kind);
std::optional<StopOrder::Kind> stop_kind_from_name(std::string_view name);

// The ids a placed bracket was given, parent first.
struct BracketIds {
    std::string parent;
    std::string stop;
    std::optional<std::string> target;
};

// Request interface of a connected broker. Shared between the front-end and
// the adapter's threads; every operation is thread-safe and blocks until the
// broker answered.
class BrokerHandle {
public:
    virtual ~BrokerHandle() = default;

    // Answers with the new order's id (empty when the broker named none);
    // the order's fate arrives later as events.
    virtual Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                            const std::string& order_type, std::optional<double> limit_price,
                                            const std::string& tif, std::optional<std::string> position_effect,
                                            std::optional<std::string> instrument_id) = 0;
    virtual Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) = 0;
    virtual Result<std::string> close_position(const std::string& position_id, const std::string& symbol) = 0;
    virtual Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) = 0;
    virtual Result<Instrument> get_instrument_info(const std::string& symbol) = 0;
    virtual Status switch_account(const std::string& account_id) = 0;
    virtual Status subscribe_quotes(const std::vector<std::string>& symbols);
    virtual Result<std::vector<Position>> get_positions();
    virtual Result<std::vector<Order>> get_orders();
    virtual std::string broker_name() const = 0;
    virtual Status request_order_history(int64_t from_ms, int64_t to_ms);
    virtual Status request_short_locate(const std::string& symbol, int64_t quantity);
    virtual Status accept_short_locate(const std::string& locate_id);
    virtual Status decline_short_locate(const std::string& locate_id);
    virtual void disconnect();
    // Changes a working order's price and quantity. Answers with the id the
    // changed order goes on under (a back-end that cancels and replaces names
    // the new order). Default: not supported.
    virtual Result<std::string> modify_order(const OrderChange& change);
    // Places an entry with its stop and optional target. Default: refused
    // with "Brackets need an IBKR connection".
    virtual Result<BracketIds> place_bracket(const BracketOrder& bracket);
    // Places a stop or trailing order (checked first by stop_order_problem,
    // core/stop_rules.h, against the quote). Answers with the order's id.
    // Default: refused with "Stops need an IBKR connection".
    virtual Result<std::string> place_stop(const StopOrder& order);

    // The time & sales and the book (level 2) of one symbol each: the
    // symbol to stream ("" stops it). Returns at once; what comes arrives as
    // events::Tape, events::Book and events::MarketFeedState (waiting,
    // refused, stopped). Default: refused in words, the back-end has none.
    virtual Status follow_tape(const std::string& symbol);
    virtual Status follow_book(const std::string& symbol);

    // Whether get_positions / get_orders really read the broker afresh. A
    // back-end that keeps the defaults above answers with empty lists that say
    // nothing about what the broker holds, so a refresh must not fold them in.
    virtual bool reads_positions() const { return false; }
    virtual bool reads_orders() const { return false; }
    // Whether modify_order cancels the order and places a new one (answering
    // with the new order's key, or "" when it placed one it cannot yet name).
    virtual bool change_replaces_order() const { return false; }
    // Whether cancel_order waits for the broker to say what became of the
    // order, so that its text is the outcome. Otherwise the text only
    // acknowledges the request and the outcome arrives as an order event.
    virtual bool cancel_reports_outcome() const { return false; }
};

using BrokerHandlePtr = std::shared_ptr<BrokerHandle>;

// What a started stream hands back: the event receiver and the adapter's
// first stream thread, which the caller detaches.
struct StreamStart {
    EventReceiver events;
    std::thread thread;
};

class BrokerStreamer {
public:
    virtual ~BrokerStreamer() = default;
    // Called once; starts the adapter's stream threads and returns at once.
    virtual Result<StreamStart> start() = 0;
};

struct BrokerSession {
    AppState state;
    BrokerHandlePtr handle;
    std::unique_ptr<BrokerStreamer> streamer;
};

}  // namespace tavrik
