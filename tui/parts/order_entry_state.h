#pragma once
// What the order-entry form holds while it is open (tui/forms/order_entry.h
// changes it): App keeps it without knowing the form.

#include <chrono>
#include <optional>
#include <string>

#include "tui/desk/command.h"

namespace tavrik::tui {

struct OrderEntry {
    // The fields; a stop kind's own come last. Tab visits those that apply
    // to the order's type (forms/stop_entry.h).
    static constexpr int kSymbol = 0, kQuantity = 1, kPrice = 2, kSide = 3, kType = 4, kTimeInForce = 5;
    static constexpr int kStop = 6, kTrail = 7, kOffset = 8;
    static constexpr int kFieldCount = 9;

    std::string symbol;
    std::string quantity;  // digits and "." only
    std::string price;     // digits and "." only; a STOP LIMIT's limit
    std::string message;   // empty shows the key help
    bool is_sell = false;
    bool is_market = false;
    bool is_gtc = false;
    int focused_field = kSymbol;
    // The price is the trader's own once they typed or deleted in it; until
    // then it follows the quote of the symbol in the form. A new symbol
    // makes it the quote's again.
    bool price_typed = false;
    std::string priced_symbol;  // the symbol `price_typed` holds for
    // When the symbol was last typed in, until its quote is asked for: a
    // pause in typing asks for it (order_entry_tick), not every letter.
    std::optional<std::chrono::system_clock::time_point> symbol_typed_at{};
    // Set when the form changes a working order (e): the order as it was
    // asked for last. Its symbol, side, type and time in force are fixed;
    // Enter sends the new price and quantity as a change of it.
    std::optional<OrderChange> changing{};
    // A reject alert's flash (alerts): the message drawn reversed until then.
    std::optional<std::chrono::system_clock::time_point> message_flash_until{};
    // A stop or trailing order (never with is_market): offered where the
    // session places stops. Its own fields, digits and "." only: the stop
    // price (STOP, STOP LIMIT), the trail (TRAIL, TRAIL LIMIT: an amount, or
    // a percent ending in "%") and the limit's offset (TRAIL LIMIT).
    std::optional<StopOrder::Kind> stop_kind{};
    std::string stop_price{};
    std::string trail{};
    std::string limit_offset{};

    bool operator==(const OrderEntry&) const = default;
};

}  // namespace tavrik::tui
