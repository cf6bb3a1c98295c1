/*
 * Maps the order enums to fixed upper-case literals, which callers may keep without owning them.
 */
#include "sim/book/types.h"

namespace tavrik::sim {

const char* to_string(Side side) {
    return side == Side::Buy ? "BUY" : "SELL";
}

const char* to_string(OrderType type) {
    return type == OrderType::Market ? "MARKET" : "LIMIT";
}

const char* to_string(TimeInForce tif) {
    switch (tif) {
        case TimeInForce::Day: return "DAY";
        case TimeInForce::Gtc: return "GTC";
        case TimeInForce::Ioc: return "IOC";
    }
    // Reached only by a value outside the enum. Leaving out a default label lets compilers warn
    // about an enumerator without a case.
    return "DAY";
}

const char* to_string(OrderStatus status) {
    switch (status) {
        case OrderStatus::Working: return "WORKING";
        case OrderStatus::Filled: return "FILLED";
        case OrderStatus::Cancelled: return "CANCELLED";
        case OrderStatus::Rejected: return "REJECTED";
    }
    return "WORKING";
}

}  // namespace tavrik::sim
