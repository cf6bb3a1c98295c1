#pragma once
// What the adapter itself knows about orders that TWS does not say again in
// every record: when this session placed an order (and what it asked for,
// so that an order TWS refuses before reporting it still gets its row),
// when the order last changed as the stream saw it, and which orders TWS
// refused. Shared by the handle (placing, fresh reads) and the order-stream
// thread; every operation is thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/types.h"

namespace tavrik::ibkr {

class OrderNotes {
public:
    // An order this session has just sent, as asked (status "PENDING").
    void placed(std::int32_t order_id, Order order, std::int64_t now_ms);
    // The stream saw the order in `status` at `now_ms`; a change of status
    // (not the first sight) becomes the order's transaction time.
    void status_seen(std::int32_t order_id, const std::string& status, std::int64_t now_ms);
    // TWS refused the order: it reads as rejected from now on. The order as
    // it is known (placed here), or absent when this session did not place it.
    std::optional<Order> refused(std::int32_t order_id, std::int64_t now_ms);

    // TWS reported the order as owned by API client `client_id`.
    void owner_seen(std::int32_t order_id, std::int32_t client_id);
    // The API client that owns the order, when TWS has said.
    std::optional<std::int32_t> owner(std::int32_t order_id) const;

    // Fills in what the notes know: the issue and transaction times, and
    // "REJECTED" for an order TWS refused (TWS reports those as cancelled).
    void annotate(Order& order) const;

private:
    struct Note {
        std::optional<Order> placed;  // as sent
        std::string issue_time;       // ISO, UTC
        std::string transaction_time;
        std::string last_status;
        bool refused = false;
        std::optional<std::int32_t> owner;  // API client id
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::int32_t, Note> notes_;
};

// The order id of a neutral order TWS reported, or absent.
std::optional<std::int32_t> tws_order_id(const Order& order);

}  // namespace tavrik::ibkr
