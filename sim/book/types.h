#pragma once
// Records of the paper book: what the simulated platform knows about its
// accounts, instruments, orders, positions and short locates. Protocol-neutral:
// the DXtrade server (and any other front of the simulator) encodes them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tavrik::sim {

enum class Side { Buy, Sell };
enum class OrderType { Market, Limit };
enum class TimeInForce { Day, Gtc, Ioc };
enum class OrderStatus { Working, Filled, Cancelled, Rejected };

// Prices of an instrument move on a grid of 10^-precision.
struct InstrumentSpec {
    int64_t id = 0;
    std::string symbol;
    std::string description;
    std::string type = "STOCK";
    std::string exchange;
    std::string currency = "USD";
    int precision = 2;
    double tick = 0;  // the order price increment, when coarser than 10^-precision
    double start_price = 100.0;
    // The close of the session before the simulated one (what the day's
    // change is measured against); 0: none, as for a listing new today.
    double previous_close = 0.0;
    double quantity_increment = 1.0;
    double margin_rate = 0.25;
    bool borrowable = true;  // short-locate providers can find shares
};

// The price increment an order must keep to.
inline double order_tick(const InstrumentSpec& instrument) {
    if (instrument.tick > 0) return instrument.tick;
    double tick = 1.0;
    for (int i = 0; i < instrument.precision; ++i) tick /= 10.0;
    return tick;
}

struct AccountSpec {
    std::string id;
    std::string code;
    bool paper = true;
    std::string currency = "USD";
    double balance = 100000.0;  // cash at the start of the session
    // Positions kept by effect, a long and a short of one instrument side
    // by side: an opening order opens or adds to its own side, a closing
    // one reduces the other side. Otherwise one net position, whatever the
    // effect.
    bool hedging = false;
};

struct MarketQuote {
    std::string symbol;
    double bid = 0;
    double ask = 0;
    double mid = 0;
    std::optional<double> last;  // price of the latest trade, once there was one
    int64_t time_ms = 0;
};

struct TradePrint {
    std::string symbol;
    double price = 0;
    int64_t size = 0;
    int direction = 0;  // +1 traded at the ask, -1 at the bid
    int64_t time_ms = 0;
};

struct OrderRequest {
    std::string account;
    std::string symbol;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    double quantity = 0;  // unsigned; the side gives the direction
    std::optional<double> limit_price;
    TimeInForce tif = TimeInForce::Day;
    std::string position_effect = "OPENING";
    std::string request_id;
};

struct SimOrder {
    int64_t id = 0;  // also the chain id: the order keeps it through every version
    std::string account;
    std::string symbol;
    int64_t instrument_id = 0;
    Side side = Side::Buy;
    OrderType type = OrderType::Limit;
    TimeInForce tif = TimeInForce::Day;
    double quantity = 0;
    std::optional<double> limit_price;
    std::string position_effect;
    std::string request_id;
    OrderStatus status = OrderStatus::Working;
    std::string reject_reason;
    double filled = 0;
    std::optional<double> average_price;
    double closed = 0;    // of what it filled, the part that closed a position
    double realised = 0;  // the profit booked by that part
    int version = 1;
    int64_t created_ms = 0;
    int64_t modified_ms = 0;
    std::optional<int64_t> last_fill_ms;

    bool is_final() const { return status != OrderStatus::Working; }
    double remaining() const { return quantity - filled; }
};

// One net position per account and instrument (on a hedging account one
// per side); quantity is signed.
struct SimPosition {
    std::string code;
    std::string account;
    std::string symbol;
    int64_t instrument_id = 0;
    double quantity = 0;
    double average_price = 0;
    int64_t opened_ms = 0;
    int64_t modified_ms = 0;
};

struct Figures {
    double balance = 0;  // starting cash plus realised profit
    double open_pl = 0;
    double equity = 0;
    double initial_margin = 0;
    double maintenance_margin = 0;
    double available_funds = 0;
    double buying_power = 0;
    double day_closed_pl = 0;
};

enum class LocateState { PriceInquired, OfferReceived, OfferAccepted, Filled, Declined, Expired, Rejected };

struct SimLocate {
    int64_t id = 0;
    std::string account;
    std::string symbol;
    std::string provider;
    int64_t requested = 0;
    int64_t offer_quantity = 0;
    double offer_price = 0;
    double total_price = 0;
    int64_t filled = 0;
    int64_t created_ms = 0;
    int64_t expires_ms = 0;
    LocateState state = LocateState::PriceInquired;
    std::string reject_reason;
};

// Why the book turned a request down; the server maps the kind to a status.
struct Refusal {
    enum class Kind { NotFound, Invalid, Conflict };
    Kind kind = Kind::Invalid;
    std::string message;
};

template <typename T>
class Outcome {
public:
    Outcome(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Refusal refusal) : data_(std::in_place_index<1>, std::move(refusal)) {}
    bool ok() const { return data_.index() == 0; }
    const T& value() const { return std::get<0>(data_); }
    const Refusal& refusal() const { return std::get<1>(data_); }

private:
    std::variant<T, Refusal> data_;
};

const char* to_string(Side side);
const char* to_string(OrderType type);
const char* to_string(TimeInForce tif);
const char* to_string(OrderStatus status);

}  // namespace tavrik::sim
