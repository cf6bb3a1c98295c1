// Routing of incoming messages to their waiters, and the requests that
// register those waiters.

#include "core/ibkr/tws/outgoing.h"
#include "core/ibkr/tws/session.h"

namespace tavrik::tws {
namespace {

using Clock = std::chrono::steady_clock;

// Statuses after which an order will report nothing more.
bool is_terminal(const std::string& status) {
    // The match is exact, so a status outside these four, including one spelled differently,
    // leaves the order counted as still live.
    return status == "Cancelled" || status == "ApiCancelled" || status == "Filled" || status == "Inactive";
}

// The code is put both in the text and in its own field, so callers can branch on it without
// parsing. Code 201 with message "X" reads "TWS error 201: X".
Error rejected(const Notice& notice) {
    return Error{ErrorCode::Rejected, "TWS error " + std::to_string(notice.code) + ": " + notice.message, notice.code};
}

Error disconnected() { return Error{ErrorCode::Disconnected, "not connected to TWS"}; }

// Connectivity between TWS and IB restored, data lost: every market-data
// request of the session is gone at TWS.
constexpr int kDataLost = 1101;

}  // namespace

// ---- routing ------------------------------------------------------------

void Session::route(Incoming&& message) {
    // The generic lambda lets overload resolution choose the on() for the alternative the message
    // holds. An alternative that no overload accepts stops the build instead of being dropped at
    // run time.
    std::visit([this](auto&& m) { on(std::move(m)); }, std::move(message));
}

// Gives null both for an id that is not registered and for one registered with another record
// type, so a late or mismatched message is simply dropped by the callers. The caller must hold
// mutex_. The returned shared pointer keeps the queue alive even if the entry is erased
// afterwards.
template <typename T>
Session::QueuePtr<T> Session::find_request(std::int32_t id) {
    auto it = requests_.find(id);
    if (it == requests_.end()) return nullptr;
    auto* queue = std::get_if<QueuePtr<T>>(&it->second);
    return queue ? *queue : nullptr;
}

// One status can have several readers: the watches on that order, a running open-orders download
// and the order stream. Each push before the last copies the status, and the move comes at the end
// because the earlier steps still read it.
void Session::on(OrderStatus&& status) {
    std::lock_guard lock(mutex_);
    auto [first, last] = order_watches_.equal_range(status.order_id);
    for (auto it = first; it != last;) {
        it->second.queue->push(status);
        // For a cancel, a "Filled" or "Cancelled" status is the final answer, so it is pushed
        // first and the queue finished after it. A watch made by modify_order has change set and
        // stays registered here.
        if (is_terminal(status.status) && !it->second.change) {
            it->second.queue->finish();
            it = order_watches_.erase(it);
        } else {
            ++it;
        }
    }
    if (open_orders_) open_orders_->push(status);
    if (order_stream_) order_stream_->push(std::move(status));
}

void Session::on(OpenOrder&& order) {
    std::lock_guard lock(mutex_);
    auto [first, last] = order_watches_.equal_range(order.order_id);
    for (auto it = first; it != last; ++it) {
        // The order's contents go to watches that asked for a change, where they show what TWS now
        // holds. A cancel watch gets statuses and notices instead.
        if (it->second.change) it->second.queue->push(order);
    }
    if (open_orders_) open_orders_->push(order);
    if (order_stream_) order_stream_->push(std::move(order));
}

void Session::on(Execution&& execution) {
    std::lock_guard lock(mutex_);
    // Executions and positions draw from the same counter, under the same lock that guards the
    // pushes, so a reader can tell which of the two arrived first. The number is used up even when
    // no stream is open.
    execution.arrival.seq = ++arrivals_;
    if (order_stream_) order_stream_->push(std::move(execution));
}

void Session::on(CommissionReport&& report) {
    std::lock_guard lock(mutex_);
    if (order_stream_) order_stream_->push(std::move(report));
}

// Tries the possible owners in order: the handshake, a registered request, the watches on an
// order, then the order stream, with the log as last resort. The lock is a unique_lock because
// several paths release it before waking waiters or writing the log.
void Session::on(Notice&& notice) {
    std::unique_lock lock(mutex_);
    // Id -1 means the notice belongs to no request. Before the session is ready, such a failure
    // can only concern the session itself, so it is stored for whoever waits on the handshake and
    // goes no further.
    if (!ready_ && notice.id == -1 && notice.is_failure()) {
        handshake_error_ = Error{ErrorCode::HandshakeFailed,
                                 "TWS refused the session: error " + std::to_string(notice.code) + ": " + notice.message,
                                 notice.code};
        lock.unlock();
        changed_.notify_all();
        return;
    }
    // The notice is not used up here: after ending the market-data requests it continues to the
    // order stream or the log below.
    if (notice.id == -1 && notice.code == kDataLost) end_all_market_data(notice);
    if (notice.id != -1) {
        // Requests are checked before order watches, and a match returns in every branch, so a
        // notice about a request reaches neither the watches nor the order stream.
        if (auto it = requests_.find(notice.id); it != requests_.end()) {
            // The three streaming kinds judge notices by their own lists of ending codes rather
            // than by is_failure(), because a stream may go on after a warning that its reader
            // should still see.
            if (std::holds_alternative<QueuePtr<MarketData>>(it->second)) {
                on_market_data_notice(notice.id, std::move(notice));
                return;
            }
            if (std::holds_alternative<QueuePtr<TapeData>>(it->second)) {
                on_stream_notice<TapeData>(notice.id, std::move(notice), ends_tick_by_tick);
                return;
            }
            if (std::holds_alternative<QueuePtr<DepthData>>(it->second)) {
                on_stream_notice<DepthData>(notice.id, std::move(notice), ends_market_depth);
                return;
            }
            // A reply to a request: failures end it, notices about it are only logged.
            if (notice.is_failure()) {
                Error error = rejected(notice);
                // The queue is finished but the entry stays in requests_; the waiter removes it
                // through forget_request once it has read the error or dropped its subscription.
                std::visit([&](auto& queue) { queue->finish(error); }, it->second);
            } else {
                lock.unlock();
                log("[tws] notice for request " + std::to_string(notice.id) + ": " + std::to_string(notice.code) +
                    " " + notice.message);
            }
            return;
        }
        // Request ids and order ids share the notice's id field, so an id that is no request is
        // tried as an order. The watches get the notice itself first, then the end of their queue
        // if it settles the matter.
        auto [first, last] = order_watches_.equal_range(notice.id);
        for (auto it = first; it != last;) {
            it->second.queue->push(notice);
            if (notice.is_failure()) {
                it->second.queue->finish(rejected(notice));
                it = order_watches_.erase(it);
            } else if (notice.kind() == NoticeClass::OrderEvent && !it->second.change) {
                // An order event that is not a failure is what a cancel waits for, so its watch
                // ends without an error. A modification keeps listening, since the changed order
                // lives on.
                it->second.queue->finish();
                it = order_watches_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Order notices arrive here even after a watch has taken them, as do those with id -1, so the
    // stream sees the full run. With no stream open they are logged.
    if (order_stream_) {
        order_stream_->push(std::move(notice));
        return;
    }
    lock.unlock();
    log("[tws] notice " + std::to_string(notice.code) + " (id " + std::to_string(notice.id) + "): " + notice.message);
}

void Session::on(NextValidId&& id) {
    // Never move the counter back: ids handed out but not yet seen by TWS
    // would otherwise be given out twice.
    std::int32_t current = next_order_id_.load();
    // A failed exchange reloads current, so the comparison is made again against the newest value.
    // With the counter at 105, an incoming 100 changes nothing; with the counter at 1, it becomes
    // 100.
    while (current < id.order_id && !next_order_id_.compare_exchange_weak(current, id.order_id)) {
    }
    {
        // The flag is set under the mutex so that a thread between testing its condition and going
        // to sleep cannot miss the wake-up that follows.
        std::lock_guard lock(mutex_);
        have_next_id_ = true;
    }
    changed_.notify_all();
}

void Session::on(ManagedAccounts&& accounts) {
    {
        std::lock_guard lock(mutex_);
        accounts_ = std::move(accounts.accounts);
        have_accounts_ = true;
    }
    changed_.notify_all();
}

void Session::on(Position&& position) {
    std::lock_guard lock(mutex_);
    position.arrival.seq = ++arrivals_;
    // Both readers may be active at once: the follower gets a copy, and the one-time download
    // takes the original last.
    if (position_stream_) position_stream_->push(position);
    if (positions_) positions_->push(std::move(position));
}

void Session::on(PositionEnd&&) {
    QueuePtr<Position> running;
    {
        std::lock_guard lock(mutex_);
        // The follower's stream has no end, so the end of the picture is sent to it as a record
        // with its own arrival number, placed after the rows it completes.
        if (position_stream_) position_stream_->push(PositionsComplete{{++arrivals_}});
        follower_picture_due_ = false;
        // The copy keeps the queue alive after mutex_ is released. The release is needed because
        // stop_positions takes positions_stop_mutex_ first and mutex_ second.
        running = positions_;
    }
    changed_.notify_all();
    if (!running) return;
    running->finish();
    // Only the initial picture is wanted; stop the updates so the next
    // positions request starts clean.
    stop_positions(running.get());
}

// Reached from positionEnd and from a dropped subscription, whichever comes first. The queue
// pointer serves as identity: if the slot is already empty or belongs to a later request, the call
// does nothing. Lock order is positions_stop_mutex_, then mutex_.
void Session::stop_positions(const detail::Queue<Position>* queue) {
    std::lock_guard stop_lock(positions_stop_mutex_);
    bool followed = false;
    {
        std::lock_guard lock(mutex_);
        if (positions_.get() != queue) return;
        followed = position_stream_ != nullptr;
    }
    // The follower shares the one positions subscription at TWS, so a cancel now would silence it
    // too.
    if (!followed) send_quietly(encode_cancel_positions());
    // The slot is freed after the cancel has been sent. Freed earlier, it would let a new
    // positions request reach TWS first and be stopped by this cancel.
    free_slot(positions_, queue);
}

void Session::stop_position_updates(const detail::Queue<PositionUpdate>* queue) {
    std::lock_guard stop_lock(positions_stop_mutex_);
    bool downloading = false;
    {
        std::lock_guard lock(mutex_);
        if (position_stream_.get() != queue) return;
        position_stream_.reset();
        follower_picture_due_ = false;
        // A download still running cancels at its end.
        downloading = positions_ != nullptr;
    }
    // Clearing follower_picture_due_ may release a positions() call that waits for the follower's
    // picture, which will no longer be delivered.
    changed_.notify_all();
    if (!downloading) send_quietly(encode_cancel_positions());
}

void Session::on(OpenOrderEnd&&) {
    {
        std::lock_guard lock(mutex_);
        // The message carries no request id, so the single slot is what identifies the waiter.
        // With the slot empty, the reader has already gone.
        if (!open_orders_) return;
        open_orders_->finish();
        open_orders_.reset();
    }
    changed_.notify_all();
}

void Session::on(AccountSummaryRow&& row) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<AccountSummaryRow>(row.req_id)) queue->push(std::move(row));
}

void Session::on(AccountSummaryEnd&& end) {
    std::lock_guard lock(mutex_);
    // This ends the reader's queue but leaves the entry registered; dropping the subscription
    // removes it and sends the cancel.
    if (auto queue = find_request<AccountSummaryRow>(end.req_id)) queue->finish();
}

void Session::on(PnL&& pnl) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<PnL>(pnl.req_id)) queue->push(std::move(pnl));
}

void Session::on(ContractDataMessage&& data) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<ContractDetails>(data.req_id)) queue->push(std::move(data.details));
}

void Session::on(ContractDataEnd&& end) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<ContractDetails>(end.req_id)) queue->finish();
}

void Session::on(SymbolSamples&& samples) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<std::vector<ContractDescription>>(samples.req_id)) {
        // The whole answer comes in one message, so the list is pushed as a single record and the
        // queue finished straight after it.
        queue->push(std::move(samples.descriptions));
        queue->finish();
    }
}

void Session::route_market_data(std::int32_t req_id, MarketData&& data) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<MarketData>(req_id)) queue->push(std::move(data));
}

// Called with mutex_ held, and only after on(Notice) has seen a market-data queue under this id,
// so the lookup cannot give null.
void Session::on_market_data_notice(std::int32_t req_id, Notice&& notice) {
    auto queue = find_request<MarketData>(req_id);
    // Whether a code ends the request depends on the market data type in force as well as on the
    // code, hence the value last stored by set_market_data_type.
    if (!ends_market_data(notice.code, market_data_type_.load())) {
        queue->push(std::move(notice));
        return;
    }
    // The request is over at TWS: later messages for its id are dropped, and
    // no cancel is needed.
    queue->finish(rejected(notice));
    requests_.erase(req_id);
}

// The caller must hold mutex_. Other kinds of request are stepped over and keep running; for the
// erased ones, dropping the subscription later finds no entry and sends no cancel.
void Session::end_all_market_data(const Notice& notice) {
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (auto* queue = std::get_if<QueuePtr<MarketData>>(&it->second)) {
            (*queue)->finish(rejected(notice));
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
}

void Session::on(TickSnapshotEnd&& end) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<MarketData>(end.req_id)) {
        queue->finish();
        // Erasing the entry tells the subscription's closing step that nothing is left to cancel.
        requests_.erase(end.req_id);
    }
}

void Session::on(HistoricalData&& data) {
    // Logged before the data is moved into the queue and before the lock is taken, so writing the
    // log holds up no other message.
    for (const std::string& problem : data.problems) log("[tws] " + problem);
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<HistoricalData>(data.req_id)) queue->push(std::move(data));
}

void Session::on(HistoricalDataEnd&& end) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<HistoricalData>(end.req_id)) queue->finish();
}

void Session::on(TickByTick&& tick) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<TapeData>(tick.req_id)) queue->push(std::move(tick));
}

void Session::on(DepthUpdate&& update) {
    std::lock_guard lock(mutex_);
    if (auto queue = find_request<DepthData>(update.req_id)) queue->push(std::move(update));
}

// The tape and depth counterpart of on_market_data_notice, with the same conditions: mutex_ held
// and the id known to carry a queue of T. The function pointer supplies the codes that end that
// kind of stream.
template <typename T>
void Session::on_stream_notice(std::int32_t req_id, Notice&& notice, bool (*ends)(int)) {
    auto queue = find_request<T>(req_id);
    if (!ends(notice.code)) {
        queue->push(std::move(notice));
        return;
    }
    // Over at TWS: nothing more comes for the id, and a cancel would only
    // earn an error.
    queue->finish(rejected(notice));
    requests_.erase(req_id);
}

void Session::on(Unhandled&& unhandled) { log("[tws] skipped " + incoming_name(unhandled.id)); }

// ---- requests -----------------------------------------------------------

template <typename T>
Result<Session::QueuePtr<T>> Session::register_request(std::int32_t id, std::string_view payload) {
    // The queue is registered before the payload is sent, so a reply that comes at once finds its
    // reader. The id must be unused: emplace would keep an existing entry and leave the new queue
    // unconnected.
    auto queue = std::make_shared<detail::Queue<T>>();
    {
        std::lock_guard lock(mutex_);
        if (!open_) return disconnected();
        requests_.emplace(id, queue);
    }
    // Sent without mutex_ held, so incoming messages can still be routed meanwhile. A failed send
    // takes the registration back.
    if (auto sent = send(payload); !sent) {
        forget_request(id);
        return sent.error();
    }
    return queue;
}

void Session::forget_request(std::int32_t id) {
    std::lock_guard lock(mutex_);
    requests_.erase(id);
}

// Serves the requests whose replies carry no id, so that one at a time may run. Waits until the
// slot is empty or the session closes; a closed session is reported as Disconnected even if the
// slot is also taken, and a slot still taken after the wait gives Busy.
template <typename T>
Status Session::take_slot(QueuePtr<T>& slot, const QueuePtr<T>& queue, std::chrono::milliseconds wait,
                          const char* what) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !slot || !open_; });
    if (!open_) return disconnected();
    if (slot) {
        return Error{ErrorCode::Busy, std::string("another ") + what + " request is still running"};
    }
    slot = queue;
    return {};
}

// Empties the slot only if it still holds this queue, so a late call cannot evict a newer request.
// The notification wakes callers waiting in take_slot.
template <typename T>
bool Session::free_slot(QueuePtr<T>& slot, const detail::Queue<T>* queue) {
    {
        std::lock_guard lock(mutex_);
        if (slot.get() != queue) return false;
        slot.reset();
    }
    changed_.notify_all();
    return true;
}

Result<Subscription<OrderUpdate>> Session::order_updates() {
    auto queue = std::make_shared<detail::Queue<OrderUpdate>>();
    {
        std::lock_guard lock(mutex_);
        if (!open_) return disconnected();
        // Unlike the slot requests, this one does not wait for its turn, because an order stream
        // has no natural end to wait for.
        if (order_stream_) return Error{ErrorCode::Busy, "the order-update stream is already open"};
        order_stream_ = queue;
    }
    std::weak_ptr<Session> weak = weak_from_this();
    // The weak pointer keeps a subscription from prolonging the session's life, and makes closing
    // it after the session is gone do nothing. The raw pointer is used for comparison, not to
    // reach the queue.
    return Subscription<OrderUpdate>(queue, [weak, raw = queue.get()] {
        if (auto self = weak.lock()) self->free_slot(self->order_stream_, raw);
    });
}

Result<Subscription<Position>> Session::positions(std::chrono::milliseconds wait_for_turn) {
    auto queue = std::make_shared<detail::Queue<Position>>();
    {
        // Its rows would end at the follower's positionEnd, before its own picture is whole.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait_for_turn, [&] { return !follower_picture_due_ || !open_; });
    }
    // This wait is separate from the one above and gets the full time again: with 2000 ms, the
    // call may take about 4000 ms before it returns Busy.
    if (auto slot = take_slot(positions_, queue, wait_for_turn, "positions"); !slot) return slot.error();
    {
        // One positions subscription per connection: while they are followed,
        // the follower's is cancelled and this request renews it, so that
        // TWS answers with the whole picture and its positionEnd.
        std::lock_guard stop_lock(positions_stop_mutex_);
        bool followed = false;
        {
            std::lock_guard lock(mutex_);
            followed = position_stream_ != nullptr;
        }
        // Cancel and new request go out under positions_stop_mutex_, so no other cancel from the
        // stop methods can fall between or after them and end the renewed subscription unnoticed.
        Status sent = followed ? send(encode_cancel_positions()) : Status{};
        if (sent) sent = send(encode_req_positions());
        if (!sent) {
            free_slot(positions_, queue.get());
            return sent.error();
        }
    }
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<Position>(queue, [weak, raw = queue.get()] {
        // Dropped before positionEnd: stop the subscription at TWS too.
        if (auto self = weak.lock()) self->stop_positions(raw);
    });
}

Result<Subscription<PositionUpdate>> Session::position_updates() {
    auto queue = std::make_shared<detail::Queue<PositionUpdate>>();
    {
        // A download half read would make the first picture partial.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !positions_ || !open_; });
    }
    {
        std::lock_guard stop_lock(positions_stop_mutex_);
        {
            std::lock_guard lock(mutex_);
            if (!open_) return disconnected();
            if (position_stream_) return Error{ErrorCode::Busy, "the positions are already followed"};
            position_stream_ = queue;
            // Set before the request is sent, so that a positions() call starting now waits for
            // the follower's positionEnd instead of taking it as its own.
            follower_picture_due_ = true;
        }
        if (auto sent = send(encode_req_positions()); !sent) {
            std::lock_guard lock(mutex_);
            // mutex_ was free during the send, so the slot is cleared only if it still holds this
            // queue.
            if (position_stream_ == queue) position_stream_.reset();
            follower_picture_due_ = false;
            return sent.error();
        }
    }
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<PositionUpdate>(queue, [weak, raw = queue.get()] {
        if (auto self = weak.lock()) self->stop_position_updates(raw);
    });
}

Result<Subscription<OrderUpdate>> Session::all_open_orders(std::chrono::milliseconds wait_for_turn) {
    auto queue = std::make_shared<detail::Queue<OrderUpdate>>();
    if (auto slot = take_slot(open_orders_, queue, wait_for_turn, "open-orders"); !slot) return slot.error();
    if (auto sent = send(encode_req_all_open_orders()); !sent) {
        free_slot(open_orders_, queue.get());
        return sent.error();
    }
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<OrderUpdate>(queue, [weak, raw = queue.get()] {
        // Dropping the subscription early just frees the slot; no cancel is sent for this request.
        if (auto self = weak.lock()) self->free_slot(self->open_orders_, raw);
    });
}

Result<Subscription<AccountSummaryRow>> Session::account_summary(std::string_view group, std::string_view tags) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_account_summary(id, group, tags);
    // Encoding comes before registration, so invalid arguments leave nothing to undo.
    if (!payload) return payload.error();
    auto queue = register_request<AccountSummaryRow>(id, *payload);
    if (!queue) return queue.error();
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<AccountSummaryRow>(*queue, [weak, id] {
        if (auto self = weak.lock()) {
            // Forgotten first, cancelled second: rows that arrive between the two steps find no
            // reader and are dropped.
            self->forget_request(id);
            self->send_quietly(encode_cancel_account_summary(id));
        }
    });
}

Result<Subscription<PnL>> Session::pnl(std::string_view account, std::string_view model_code) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_pnl(id, account, model_code);
    if (!payload) return payload.error();
    auto queue = register_request<PnL>(id, *payload);
    if (!queue) return queue.error();
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<PnL>(*queue, [weak, id] {
        if (auto self = weak.lock()) {
            self->forget_request(id);
            self->send_quietly(encode_cancel_pnl(id));
        }
    });
}

Result<Subscription<OrderUpdate>> Session::cancel_order(std::int32_t order_id, std::string_view manual_cancel_time) {
    auto payload = encode_cancel_order(order_id, manual_cancel_time);
    if (!payload) return payload.error();
    return watch_order(order_id, *payload, false);
}

Result<Subscription<OrderUpdate>> Session::modify_order(std::int32_t order_id, const Contract& contract,
                                                        const Order& order) {
    auto payload = encode_place_order(order_id, contract, order);
    if (!payload) return payload.error();
    // Placing an order under an id TWS already knows changes that order. The true flag keeps the
    // watch open past terminal statuses and order events.
    return watch_order(order_id, *payload, true);
}

Result<Subscription<OrderUpdate>> Session::watch_order(std::int32_t order_id, std::string_view payload,
                                                      bool change) {
    auto queue = std::make_shared<detail::Queue<OrderUpdate>>();
    {
        std::lock_guard lock(mutex_);
        if (!open_) return disconnected();
        // Several watches may exist for one order, such as a modification followed by a cancel,
        // and each gets the messages for it.
        order_watches_.emplace(order_id, OrderWatch{queue, change});
    }
    // Since watches can share an order id, the one to remove is found by its queue. It returns
    // right after the erase, which invalidates the iterator. Finding nothing is normal: a final
    // status or a failure may have removed the watch already.
    auto forget = [this, order_id, raw = queue.get()] {
        std::lock_guard lock(mutex_);
        auto [first, last] = order_watches_.equal_range(order_id);
        for (auto it = first; it != last; ++it) {
            if (it->second.queue.get() == raw) {
                order_watches_.erase(it);
                return;
            }
        }
    };
    // Registered before the message leaves, so no answer can slip past.
    if (auto sent = send(payload); !sent) {
        forget();
        return sent.error();
    }
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<OrderUpdate>(queue, [weak, forget] {
        // Holding self for the duration of the call keeps the session alive, which the plain this
        // captured in forget relies on.
        if (auto self = weak.lock()) forget();
    });
}

Result<std::vector<ContractDescription>> Session::matching_symbols(std::string_view pattern,
                                                                   std::chrono::milliseconds timeout) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_matching_symbols(id, pattern);
    if (!payload) return payload.error();
    auto queue = register_request<std::vector<ContractDescription>>(id, *payload);
    if (!queue) return queue.error();
    auto next = (*queue)->pop(timeout);
    // Forgotten whatever the outcome, so an answer that comes after the timeout is dropped by
    // find_request.
    forget_request(id);
    if (next.is_record()) return std::move(next.value());
    if (next.is_failed()) return next.error();
    return Error{ErrorCode::Timeout, "no answer to the symbol search for '" + std::string(pattern) + "' within " +
                                         std::to_string(timeout.count()) + " ms"};
}

Result<std::vector<ContractDetails>> Session::contract_details(const Contract& contract,
                                                               std::chrono::milliseconds timeout) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_contract_details(id, contract);
    if (!payload) return payload.error();
    auto queue = register_request<ContractDetails>(id, *payload);
    if (!queue) return queue.error();
    // One deadline covers the whole answer, not each record. With a timeout of 5000 ms and a first
    // record after 1200 ms, about 3800 ms remain for the rest.
    auto deadline = Clock::now() + timeout;
    std::vector<ContractDetails> details;
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto next = (*queue)->pop(std::max(wait, std::chrono::milliseconds(0)));
        if (next.is_record()) {
            details.push_back(std::move(next.value()));
            continue;
        }
        // Reached on the end, a failure or a timeout. Records collected so far are returned only
        // on a proper end, so a caller never takes a partial list for a complete one.
        forget_request(id);
        if (next.is_ended()) return details;
        if (next.is_failed()) return next.error();
        return Error{ErrorCode::Timeout, "no complete contract details for '" + contract.symbol + "' within " +
                                             std::to_string(timeout.count()) + " ms"};
    }
}

Result<HistoricalBars> Session::historical_bars(const Contract& contract, const HistoricalRequest& request,
                                                std::chrono::milliseconds timeout) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_historical_data(id, contract, request);
    if (!payload) return payload.error();
    auto queue = register_request<HistoricalData>(id, *payload);
    if (!queue) return queue.error();
    auto deadline = Clock::now() + timeout;
    HistoricalBars answer;
    for (;;) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto next = (*queue)->pop(std::max(wait, std::chrono::milliseconds(0)));
        if (next.is_record()) {
            HistoricalData& data = next.value();
            // An answer may come in several messages; their bars and problems are joined in order
            // of arrival until HistoricalDataEnd finishes the queue.
            for (HistoricalBar& bar : data.bars) answer.bars.push_back(std::move(bar));
            for (std::string& problem : data.problems) answer.problems.push_back(std::move(problem));
            continue;
        }
        forget_request(id);
        if (next.is_ended()) return answer;
        if (next.is_failed()) return next.error();
        // Still running at TWS: stop it, so it does not count against the
        // pacing limits any longer.
        send_quietly(encode_cancel_historical_data(id));
        return Error{ErrorCode::Timeout, "no complete historical bars for '" + contract.symbol + "' within " +
                                             std::to_string(timeout.count()) + " ms"};
    }
}

Status Session::set_market_data_type(std::int32_t type) {
    if (type < market_data_type::kLive || type > market_data_type::kDelayedFrozen) {
        return Error{ErrorCode::InvalidArgument, "market data type " + std::to_string(type) + " is not 1 to 4"};
    }
    if (auto sent = send(encode_req_market_data_type(type)); !sent) return sent;
    // Stored only once the request has been sent, so a failed send leaves notices to be judged by
    // the previous type.
    market_data_type_.store(type);
    return {};
}

Result<Subscription<MarketData>> Session::market_data(const Contract& contract) {
    // A fresh id for every request, never reused: ticks TWS sent before it
    // saw a cancel can then never land in a later request.
    std::int32_t id = next_request_id();
    auto payload = encode_req_mkt_data(id, contract);
    if (!payload) return payload.error();
    auto queue = register_request<MarketData>(id, *payload);
    if (!queue) return queue.error();
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<MarketData>(*queue, [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        // Only a request still running at TWS is cancelled there; one that an
        // error ended is already gone (a cancel would only earn error 300).
        bool running = false;
        {
            std::lock_guard lock(self->mutex_);
            // The erase count shows whether the request was still registered: 0 after an ending
            // notice, a snapshot end or a data loss. The test and the removal share one lock, and
            // the cancel is sent after it is released.
            running = self->requests_.erase(id) > 0;
        }
        if (running) self->send_quietly(encode_cancel_mkt_data(id));
    });
}

// Shared by tape and depth. The cancel message is encoded in advance by the caller, since its form
// differs between the two, and is kept in the closing step until needed.
template <typename T>
Result<Subscription<T>> Session::stream_request(std::int32_t id, std::string_view payload, std::string cancel) {
    auto queue = register_request<T>(id, payload);
    if (!queue) return queue.error();
    std::weak_ptr<Session> weak = weak_from_this();
    return Subscription<T>(*queue, [weak, id, cancel = std::move(cancel)] {
        auto self = weak.lock();
        if (!self) return;
        bool running = false;
        {
            std::lock_guard lock(self->mutex_);
            running = self->requests_.erase(id) > 0;
        }
        if (running) self->send_quietly(cancel);
    });
}

Result<Subscription<TapeData>> Session::tick_by_tick(const Contract& contract) {
    // Fresh ids, as for quotes: prints TWS sent before it saw a cancel never
    // land in a later request.
    std::int32_t id = next_request_id();
    auto payload = encode_req_tick_by_tick(id, contract, "AllLast");
    if (!payload) return payload.error();
    return stream_request<TapeData>(id, *payload, encode_cancel_tick_by_tick(id));
}

Result<Subscription<DepthData>> Session::market_depth(const Contract& contract, std::int32_t rows, bool smart_depth) {
    std::int32_t id = next_request_id();
    auto payload = encode_req_mkt_depth(id, contract, rows, smart_depth);
    if (!payload) return payload.error();
    // The cancel carries the same smart_depth flag as the request, so both must be built from the
    // same argument.
    return stream_request<DepthData>(id, *payload, encode_cancel_mkt_depth(id, smart_depth));
}

}  // namespace tavrik::tws
