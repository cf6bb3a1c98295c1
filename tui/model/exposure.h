#pragma once
// What a symbol can still do: its exposure. The position alone is wrong as
// soon as an order works or a key's command waits on the order desk: two
// sells of a whole long each look like a close, together they flip it. So a
// symbol's exposure is its position, plus its working orders, plus the
// commands not yet answered, plus the closes answered but not yet seen in
// the broker's positions. Every rule that asks "does this reduce, is this
// already flat, what would act on a closed position" reads it.
//
// Bracket children: a stop or target of an entry that still works acts only
// once that entry fills, on what the entry bought, so it offsets its entry
// and is left out; once the entry filled it is a working order like any
// other. A stop and a target of one entry are one-cancels-other: together
// they can sell what one of them sells, so they count once.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace tavrik::tui {

// A command of the order desk not yet answered, as far as the exposure
// cares (the desk's Command reduced to what changes a symbol's exposure).
struct QueuedTrade {
    enum class Kind { Order, Close, Cancel, Change };
    Kind kind = Kind::Order;
    std::string symbol;       // Order, Close
    bool buy = true;          // Order
    double quantity = 0;      // Order: its size; Change: the order's new size
    std::string order_id;     // Cancel, Change: the order's key
    std::string position_id;  // Close
    bool stop = false;        // Order: a stop or trailing order

    bool operator==(const QueuedTrade&) const = default;
};

// A close the broker accepted whose effect the positions do not show yet
// (IBKR reads positions seconds after a fill).
struct AnsweredClose {
    std::string position_id;
    std::string symbol;
    double held = 0;  // signed, as the positions showed it when the answer came
    std::chrono::system_clock::time_point at;

    bool operator==(const AnsweredClose&) const = default;
};

// How long an answered close counts as on its way when the positions never
// change: past it the position is taken as it is shown (a close the broker
// accepted but never carried out must not hide a position for ever).
inline constexpr std::chrono::seconds kCloseReflectWait{15};

// True once the positions show what the close did (its position gone,
// flat or of another size) or the wait is over.
bool close_reflected(const AnsweredClose& close, const std::vector<Position>& positions,
                     std::chrono::system_clock::time_point now);

// An order the broker accepted whose report has not come yet: the desk has
// its answer (the id), the orders table does not list it. DXtrade answers a
// placement before it pushes the order, so in that gap the order is neither
// on the desk nor working, and a second sell of a whole long would look
// like a close.
struct AnsweredOrder {
    std::string account;
    std::string order_id;
    std::string symbol;
    bool buy = true;
    double quantity = 0;  // unsigned
    std::chrono::system_clock::time_point at;
    bool stop = false;  // a stop or trailing order (the protect-the-position keys wait for it)

    bool operator==(const AnsweredOrder&) const = default;
};

// How long an answered order counts while it is not listed: past it the
// table is taken as it is (an order the broker never reports must not
// count for ever).
inline constexpr std::chrono::seconds kOrderListWait{15};

// Keeps the answered orders still waited for at `now` (and of `account`).
void drop_stale_answered(std::vector<AnsweredOrder>& answered, const std::string& account,
                         std::chrono::system_clock::time_point now);

// Everything but the positions that goes into an exposure: the account on
// screen, its listed orders, the desk's unanswered commands (the one in
// flight first), the closes answered but not yet reflected and the orders
// answered but not yet listed.
struct ExposureBook {
    std::string account;
    std::vector<const Order*> orders;
    std::vector<QueuedTrade> queued;
    std::vector<AnsweredClose> closes;
    std::vector<AnsweredOrder> answered;
};

struct Exposure {
    double held = 0;           // the position shown, signed
    double working_buys = 0;   // what the working orders can still buy
    double working_sells = 0;  // … and sell (unsigned)
    double queued_buys = 0;    // orders on the desk, or answered and not yet listed
    double queued_sells = 0;
    bool closing = false;      // a close waiting, in flight or answered, not yet reflected

    double buys() const { return working_buys + queued_buys; }
    double sells() const { return working_sells + queued_sells; }
    // The position once the closes on their way have acted.
    double after_closes() const { return closing ? 0.0 : held; }
    // Nothing to close: flat, or a close on its way.
    bool flat() const { return after_closes() == 0.0; }
    // What an order of this side can take off the position before it would
    // reverse it, net of the orders of that side already working or queued
    // (0 when the position is flat or on the other side).
    double reducing_room(bool buy) const;

    bool operator==(const Exposure&) const = default;
};

// The exposure of `symbol` on the book's account; `except_order` (an order
// key) is left out, for judging a change of that order.
Exposure exposure_of(const std::vector<Position>& positions, const ExposureBook& book, const std::string& symbol,
                     const std::string& except_order = "");

// A working order to cancel or resize before a close, so that it never
// acts on what the close takes away.
struct OrderAdjustment {
    const Order* order = nullptr;
    std::string order_id;     // its key
    std::string what;         // "stop 2", "target 3" or "order 7", for the footer
    double new_quantity = 0;  // its whole new size; 0: cancel it

    bool cancels() const { return new_quantity == 0.0; }
    bool operator==(const OrderAdjustment&) const = default;
};

// Before closing `closed` (unsigned) of the position `held` (signed) in
// `symbol`: the working orders of the closing side that would then exceed
// what is left, cancelled or (a bracket's stop and target) cut down to it,
// and on a whole close every stop and target of a filled entry of the
// symbol. Orders with a cancel already queued are left to it; children of
// an entry still working are left alone (they act on the entry's fill).
std::vector<OrderAdjustment> orders_to_clear(const ExposureBook& book, const std::string& symbol, double held,
                                             double closed);

// "stop 2", "stop 2 and target 3", "order 7, stop 2 and target 3".
std::string name_adjusted(const std::vector<OrderAdjustment>& adjustments);

}  // namespace tavrik::tui
