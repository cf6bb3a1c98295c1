#pragma once
// What the adapter itself knows about orders that TWS does not say again in
// every record: when this session placed an order (and what it asked for,
// so that an order TWS refuses before reporting it still gets its row),
// when the order last changed as the stream saw it, which orders TWS
// refused, the order as TWS last described it (what a change sends again),
// and which orders have a change awaiting TWS's answer. Shared by the handle (placing, fresh reads) and the order-stream
// thread; every operation is thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

// TWS's "unable to modify this order as it is still being processed": a
// warning by its number, but the change it answers was not made.
inline constexpr int kChangeStillProcessing = 2102;

class OrderNotes {
public:
    // An order this session has just sent, as asked (status "PENDING"), and
    // the TWS record it was sent as.
    void placed(std::int32_t order_id, Order order, std::int64_t now_ms);
    void placed(std::int32_t order_id, const tws::Contract& contract, const tws::Order& order, std::int64_t now_ms);
    // The stream saw the order in `status` at `now_ms`; a change of status
    // (not the first sight) becomes the order's transaction time.
    void status_seen(std::int32_t order_id, const std::string& status, std::int64_t now_ms);
    // TWS refused the order, saying `reason`: it reads as rejected, with that
    // reason, from now on. The order as it is known (placed here), or absent
    // when this session did not place it.
    std::optional<Order> refused(std::int32_t order_id, std::int64_t now_ms, const std::string& reason);

    // TWS reported the order as owned by API client `client_id`.
    void owner_seen(std::int32_t order_id, std::int32_t client_id);
    // The API client that owns the order, when TWS has said.
    std::optional<std::int32_t> owner(std::int32_t order_id) const;

    // The order as TWS last reported it (openOrder), else as this session
    // sent it; absent for an order neither has seen.
    void record_seen(const tws::OpenOrder& record);
    std::optional<tws::OpenOrder> last_record(std::int32_t order_id) const;
    // The orders that hang on `parent_id` (a bracket's stop and target) and
    // have not ended as far as the notes know, as TWS last described them.
    std::vector<tws::OpenOrder> live_children(std::int32_t parent_id) const;

    // A change of the order is on its way to TWS, and whoever sent it waits
    // for the answer: a refusal is the change's, not the order's.
    void change_sent(std::int32_t order_id);
    // The wait for the change is over. `refusal`: the notice it ended on, so
    // that the stream, which sees the same notice, does not take it for a
    // refusal of the order. `answered`: false when the wait gave up, so that
    // a refusal arriving later is still told.
    void change_settled(std::int32_t order_id, const std::optional<tws::Notice>& refusal, bool answered);
    enum class ChangeRefusal {
        None,       // not about a change: the order itself was refused
        Reported,   // the change's waiter reports it (or has)
        Unreported  // a change nobody waits for any more: tell the trader
    };
    // What a failure notice about `order_id` refuses.
    ChangeRefusal change_refusal(const tws::Notice& notice) const;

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
        std::string refusal;  // TWS's words
        std::optional<std::int32_t> owner;  // API client id
        std::optional<tws::OpenOrder> record;  // as TWS last reported it, else as sent
        bool change_awaited = false;
        bool change_unanswered = false;  // the last change's wait gave up
        std::optional<tws::Notice> change_refusal;  // the notice the last change was refused with
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::int32_t, Note> notes_;
};

// The order id of a neutral order TWS reported, or absent.
std::optional<std::int32_t> tws_order_id(const Order& order);

}  // namespace tavrik::ibkr
