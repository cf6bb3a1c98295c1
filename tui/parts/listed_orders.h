#pragma once
// The orders as the orders table lists them: every order of the session in
// its newest version, what replaced what, the orders held when the
// connection was lost, closes answered but not yet shown, and what is
// derived from them (the sorted list, the realised P&L), rebuilt only when
// they changed. App's order intake (App::sync_session_orders) changes it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "tui/model/exposure.h"

namespace tavrik::tui {

// Order key (orderChainId, else orderId) → newest version of that order.
// Every change bumps a generation number, so that what is derived from the
// orders (the sorted list, the realised P&L) is rebuilt only when they
// changed, not on every frame.
class SessionOrders {
public:
    // Keys are Text: short ids live inline in the entry. A hash that cannot
    // throw is not stored beside each entry, and ids hash fast.
    struct KeyHash {
        size_t operator()(const Text& key) const noexcept { return std::hash<std::string_view>{}(*key); }
    };
    using Map = std::unordered_map<Text, Order, KeyHash>;

    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    size_t count(const Text& key) const { return map_.count(key); }
    const Order& at(const Text& key) const { return map_.at(key); }
    Map::const_iterator begin() const { return map_.begin(); }
    Map::const_iterator end() const { return map_.end(); }
    uint64_t generation() const { return generation_; }

    // Inserts or replaces; nothing changes when the stored version is equal.
    void upsert(const Text& key, const Order& order);
    // Write access to one entry (inserted when missing); counts as a change.
    Order& operator[](const Text& key);
    void clear();
    // Empties the map, handing over what it held.
    Map take_all();

private:
    Map map_;
    uint64_t generation_ = 0;
};

// The orders the screen held when the connection was lost, kept while the
// reconnected session's reports of them come in: each is the version the
// first report is compared with, so that a fill or a reject that came
// meanwhile alerts (tui/reconnect.h).
struct OrdersBeforeLoss {
    std::string account;
    SessionOrders::Map orders;
    std::chrono::system_clock::time_point until;
};

struct ListedOrders {
    // Every order seen since connecting, in its newest version.
    SessionOrders session_orders;
    // The account whose orders session_orders holds; when the screen moves
    // to another account they go, so that no row of the old account is left
    // for "x" to cancel under the new one.
    std::optional<std::string> account;
    OrdersBeforeLoss before_loss;
    // Closes the broker accepted that the positions do not show yet: until
    // they do, the symbol counts as closing (model/exposure.h).
    std::vector<AnsweredClose> answered_closes;
    // Orders the broker accepted that the table does not list yet: until
    // they are listed they count in the symbol's exposure (model/exposure.h).
    std::vector<AnsweredOrder> answered_orders;
    // Orders cancelled and replaced by a change (old key → new key): the
    // orders table's selection follows an order to its successor once that
    // is listed, so that + pressed again moves the same working order —
    // until the trader selects a row (App::select_row empties it), which may
    // be the old order's, left in the table below its successor.
    std::unordered_map<std::string, std::string> replaced;

    // The session's orders newest first (sorted_orders) and the realised
    // P&L of that list by order key (the broker's figure, else the average
    // cost's, priced by what is held now; order_pnl), rebuilt only after
    // session_orders (or, for the P&L, the positions) changed.
    const std::vector<const Order*>& listed() const;
    const std::unordered_map<std::string, double>& listed_pnl(const std::vector<Position>& positions) const;

private:
    struct Views {
        std::optional<uint64_t> sorted_for;  // generation the list was built from
        std::vector<const Order*> sorted;
        std::optional<uint64_t> pnl_for;
        std::vector<Position> pnl_positions;  // the positions the P&L was worked out with
        std::unordered_map<std::string, double> pnl;
    };
    mutable Views views_;
    // The figures shown for finished orders (model/order_pnl.h KeptPnl).
    mutable std::unordered_map<std::string, std::unordered_map<std::string, std::optional<double>>> kept_pnl_;
};

}  // namespace tavrik::tui
