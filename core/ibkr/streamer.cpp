#include "core/ibkr/streamer.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/execution_pnl.h"
#include "core/ibkr/fetch.h"
#include "core/ibkr/figures.h"
#include "core/ibkr/order_mapping.h"

namespace tavrik::ibkr {

namespace {

constexpr int kStreamThreads = 6;

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// An error about an order id that means TWS did not take the order (201
// rejected, 10243 fractional size, 110 price increment, 200 no security
// definition, …). Refusals of a cancel or a modification leave the order
// as it was.
bool refuses_order(const tws::Notice& notice) {
    if (notice.id <= 0 || !notice.is_failure()) return false;
    switch (notice.code) {
        case 104: case 105: case 135: case 161: case 10147: case 10148:
            return false;
        default:
            return true;
    }
}

// Runs a thread body; whatever escapes it is logged, never allowed to end
// the process. Tells the handle when the thread is done.
template <typename Body>
void run_stream_thread(const std::shared_ptr<IbkrHandle>& handle, const char* exit_line, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        always_line("[ibkr] stream thread failed: {}", error.what());
    } catch (...) {
        always_line("[ibkr] stream thread failed");
    }
    always_line("{}", exit_line);
    handle->stream_thread_ended();
}

// True while the session can still deliver: the handle has its client and
// TWS has not closed the socket.
bool session_open(const IbkrHandle& handle) {
    auto client = handle.client();
    return client && (*client)->is_connected();
}

// The working orders of `account`, for a screen that has just switched to it
// (the order stream reports changes only).
std::vector<Order> open_orders_of(tws::Client& client, const std::string& account, const Timings& timings) {
    std::vector<Order> orders = fetch_open_orders(client, timings.fetch_wait);
    std::erase_if(orders, [&](const Order& order) { return order.account != account; });
    return orders;
}

// Follows TWS's positions: the first whole picture, then every row TWS
// sends as it comes, each sent on as the current account's picture (with
// the fills the order stream counted ahead of TWS). Every poll period the
// positions are asked for afresh, as a check. `shown_account`: the account
// whose positions the front-end has.
void follow_positions(const std::shared_ptr<IbkrHandle>& handle, std::string shown_account, const EventSender& events) {
    using Clock = std::chrono::steady_clock;
    const Timings& timings = handle->timings();
    const auto check_period = timings.poll_tick * timings.poll_ticks;
    PositionBook& book = handle->positions();
    for (;;) {
        std::optional<tws::Subscription<tws::PositionUpdate>> follow;
        {
            auto client = handle->client();
            if (!client) return;
            auto opened = (*client)->position_updates();
            if (opened) {
                follow.emplace(std::move(*opened));
            } else if (opened.error().code == tws::ErrorCode::Disconnected) {
                return;
            } else {
                always_line("[ibkr] cannot follow positions: {}", opened.error().message);
            }
        }
        const Clock::time_point check_at = Clock::now() + check_period;
        while (Clock::now() < check_at) {
            if (handle->is_shut_down() || !session_open(*handle)) return;
            const std::string account = handle->account_id();
            if (account != shown_account) {
                // The picture holds every account: the one switched to is shown at once.
                if (!book.publish(account, events)) return;
                auto fresh = handle->client();
                if (!fresh) return;
                std::vector<Order> orders = open_orders_of(**fresh, account, timings);
                if (!orders.empty() && !events.send(events::Orders{account, std::move(orders)})) return;
                shown_account = account;
            }
            if (!follow) {
                std::this_thread::sleep_for(timings.poll_tick);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(check_at - Clock::now());
            tws::Next<tws::PositionUpdate> next = follow->next(std::clamp(left, std::chrono::milliseconds(0), timings.poll_tick));
            if (next.is_nothing_yet()) continue;
            if (next.is_finished()) break;  // asked for again at once
            if (const auto* row = std::get_if<tws::Position>(&next.value())) {
                // Rows of the other accounts change nothing on screen.
                if (book.take_row(*row, now_ms()) && row->account == account && !book.publish(account, events)) return;
            } else if (const auto* complete = std::get_if<tws::PositionsComplete>(&next.value())) {
                book.picture_complete(now_ms() - timings.fill_lead.count(), *complete);
                if (!book.publish(account, events)) return;
            }
        }
    }
}

// TWS refused the P&L of `account`: the trader is told once, and the figures
// on screen lose their P&L so that nothing stale reads as current. False
// when the session or the receiver is gone.
bool report_pnl_stopped(const IbkrHandle& handle, const std::string& account, const std::string& reason,
                        const EventSender& events) {
    always_line("[ibkr] P&L stream for {} stopped: {}", account, reason);
    if (!events.send(events::Notice{fmt::format("P&L unavailable for {}: {}", account, reason)})) return false;
    auto client = handle.client();
    if (!client) return false;
    std::optional<AccountMetrics> summary = fetch_account_summary(**client, account, handle.timings().fetch_wait);
    return events.send(events::Metrics{figures_without_pnl(summary), account});
}

// `account`: the account `pnl` was opened for. The thread lives as long as
// the session: a P&L that TWS refuses stays stopped until the next switch.
void stream_pnl(tws::Subscription<tws::PnL> pnl, std::string account, const std::shared_ptr<IbkrHandle>& handle,
                const EventSender& events) {
    const Timings& timings = handle->timings();
    bool stopped = false;  // TWS refused the P&L of `account`
    for (;;) {
        if (handle->is_shut_down()) return;
        const std::string current = handle->account_id();
        if (current != account) {
            // The figures follow the account the trader switched to.
            auto client = handle->client();
            if (!client) return;
            account = current;
            auto fresh = (*client)->pnl(current);
            if (fresh) {
                pnl = std::move(*fresh);
                stopped = false;
            } else {
                if (fresh.error().code == tws::ErrorCode::Disconnected) return;
                if (!report_pnl_stopped(*handle, account, fresh.error().message, events)) return;
                stopped = true;
            }
        }
        if (stopped) {
            if (!session_open(*handle)) return;
            std::this_thread::sleep_for(timings.pnl_check);
            continue;
        }

        tws::Next<tws::PnL> update = pnl.next(timings.pnl_check);
        if (update.is_nothing_yet()) continue;
        if (update.is_ended()) return;
        if (update.is_failed()) {
            // Anything but TWS's own refusal means the session is gone.
            if (update.error().code != tws::ErrorCode::Rejected) return;
            if (!report_pnl_stopped(*handle, account, update.error().message, events)) return;
            stopped = true;
            continue;
        }

        std::optional<AccountMetrics> summary;
        {
            auto client = handle->client();
            if (!client) return;
            summary = fetch_account_summary(**client, account, timings.fetch_wait);
        }
        if (!events.send(events::Metrics{metrics_from_pnl(summary, update.value()), account})) return;
    }
}

// Pumps the quotes of the followed symbol into the channel until shutdown or
// the end of the session.
void stream_quotes(const std::shared_ptr<IbkrHandle>& handle, const EventSender& events) {
    while (!handle->is_shut_down() && session_open(*handle)) {
        if (!handle->quotes().pump(events, handle->timings().order_idle)) return;
        auto client = handle->client();
        if (!client) continue;
        (void)handle->quotes().request_lost_again(**client);
        if (!handle->quotes().describe_followed(**client, events, handle->timings().fetch_wait)) return;
    }
}

// Asks for the day so far of each symbol that becomes the active one, once
// per symbol, until shutdown or the end of the session.
void stream_history(const std::shared_ptr<IbkrHandle>& handle, const EventSender& events) {
    while (!handle->is_shut_down() && session_open(*handle)) {
        const std::optional<std::string> symbol = handle->backfill().next(handle->timings().order_idle);
        if (!symbol) continue;
        auto client = handle->client();
        if (!client) return;
        if (!handle->backfill().fill(**client, *symbol, events, handle->timings().history_wait)) return;
    }
}

// Streams the followed tape and book until shutdown or the end of the session.
void stream_tape_and_book(const std::shared_ptr<IbkrHandle>& handle, const EventSender& events) {
    while (!handle->is_shut_down() && session_open(*handle)) {
        auto client = handle->client();
        if (!client) return;
        if (!handle->tape_book().pump(**client, events, handle->timings().order_idle)) return;
    }
}

struct OuterThread {
    tws::Subscription<tws::OrderUpdate> order_updates;
    tws::Subscription<tws::PnL> pnl;
    std::string account;
    std::shared_ptr<IbkrHandle> handle;
    ShutdownFlag shutdown;
    EventSender events;

    // Starts a detached inner thread; when the system refuses, the thread
    // counts as ended at once.
    template <typename Body>
    void spawn(Body body) {
        try {
            std::thread(std::move(body)).detach();
        } catch (const std::system_error& error) {
            always_line("[ibkr] cannot start a stream thread: {}", error.what());
            handle->stream_thread_ended();
        }
    }

    void operator()() {
        spawn([updates = std::move(order_updates), handle = handle, shutdown = shutdown, events = events]() mutable {
            run_stream_thread(handle, "[ibkr] order stream thread exited",
                              [&] { stream_order_updates(updates, *handle, events, *shutdown); });
        });
        spawn([pnl = std::move(pnl), account = account, handle = handle, events = events]() mutable {
            run_stream_thread(handle, "[ibkr] P&L stream thread exited",
                              [&] { stream_pnl(std::move(pnl), std::move(account), handle, events); });
        });
        spawn([handle = handle, events = events] {
            run_stream_thread(handle, "[ibkr] quote stream thread exited", [&] { stream_quotes(handle, events); });
        });
        spawn([handle = handle, events = events] {
            run_stream_thread(handle, "[ibkr] history thread exited", [&] { stream_history(handle, events); });
        });
        spawn([handle = handle, events = events] {
            run_stream_thread(handle, "[ibkr] tape thread exited", [&] { stream_tape_and_book(handle, events); });
        });
        run_stream_thread(handle, "[ibkr] position thread exited",
                          [&] { follow_positions(handle, account, events); });
    }
};

}  // namespace

IbkrStreamer::IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnL> pnl,
                           std::string account, std::shared_ptr<IbkrHandle> handle)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      account_(std::move(account)),
      handle_(std::move(handle)),
      shutdown_(handle_->shutdown_flag()) {}

Result<StreamStart> IbkrStreamer::start() {
    auto [sender, receiver] = make_channel<BrokerEvent>();
    handle_->attach_stream(sender, kStreamThreads);
    std::thread outer;
    try {
        outer = std::thread(OuterThread{std::move(order_updates_), std::move(pnl_), std::move(account_), handle_, shutdown_,
                                        std::move(sender)});
    } catch (const std::system_error& error) {
        always_line("[ibkr] cannot start the stream: {}", error.what());
        for (int i = 0; i < kStreamThreads; ++i) handle_->stream_thread_ended();
    }
    return StreamStart{std::move(receiver), std::move(outer)};
}

void stream_order_updates(tws::Subscription<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& events, const std::atomic<bool>& shutdown) {
    std::unordered_map<TwsOrderKey, tws::OpenOrder, TwsOrderKeyHash> open_orders;
    std::unordered_map<TwsOrderKey, tws::OrderStatus, TwsOrderKeyHash> statuses;
    // What was last sent per order. TWS answers every open-orders download
    // (a refresh, a switch) with the same records it streams, so a record
    // that changes nothing is a download's echo, not news.
    std::unordered_map<TwsOrderKey, Order, TwsOrderKeyHash> sent;
    ExecutionPnl realised;  // TWS's own profit of each order's fills
    const auto send_order = [&](const tws::OpenOrder& record, const tws::OrderStatus* status) {
        // The event is labelled with the account on screen: an order of
        // another account does not belong in it.
        const std::string account = handle.account_id();
        if (!record.order.account.empty() && record.order.account != account) return true;
        handle.notes().status_seen(record.order_id, status ? status->status : record.state.status, now_ms());
        Order order = order_from_ibkr(record, status);
        handle.notes().annotate(order);
        order.realisedByBroker = realised.executed(tws_order_key(record));
        order.realisedPnl = realised.realised(tws_order_key(record));
        const auto [last, first] = sent.try_emplace(tws_order_key(record), order);
        if (!first) {
            if (last->second == order) return true;
            last->second = order;
        }
        return events.send(events::Orders{account, {std::move(order)}});
    };
    // TWS refused an order: the order's row shows it rejected with TWS's
    // words as its reason, also for an order TWS never reported (an unknown
    // symbol, say), and the screen says the rejection once from the row. Only
    // a refusal with no row to show it is a notice of its own.
    const auto report_refusal = [&](const tws::Notice& notice) {
        always_line("[ibkr] order {} refused: {} {}", notice.id, notice.code, notice.message);
        std::optional<Order> order = handle.notes().refused(notice.id, now_ms(), notice.message);
        const TwsOrderKey key = tws_order_key(notice.id, 0);
        if (const auto record = open_orders.find(key); record != open_orders.end()) {
            const auto status = statuses.find(key);
            order = order_from_ibkr(record->second, status == statuses.end() ? nullptr : &status->second);
            handle.notes().annotate(*order);
        }
        if (!order) return events.send(events::Notice{fmt::format("Order {} refused: {}", notice.id, notice.message)});
        const std::string account = handle.account_id();
        if (order->account && !order->account->empty() && order->account != account) return true;
        sent[key] = *order;
        return events.send(events::Orders{account, {std::move(*order)}});
    };
    // A refusal of a change (modify_order) leaves the order as it was; the
    // change's caller reports it, unless it stopped waiting.
    const auto on_order_notice = [&](const tws::Notice& notice) {
        if (notice.id <= 0 || !(notice.is_failure() || notice.code == kChangeStillProcessing)) return true;
        switch (handle.notes().change_refusal(notice)) {
            case OrderNotes::ChangeRefusal::Reported: return true;
            case OrderNotes::ChangeRefusal::Unreported:
                always_line("[ibkr] change of order {} refused: {} {}", notice.id, notice.code, notice.message);
                return events.send(events::Notice{fmt::format("Order {} refused: {}", notice.id, notice.message)});
            case OrderNotes::ChangeRefusal::None: break;
        }
        return !refuses_order(notice) || report_refusal(notice);
    };
    // An execution or its commission report changes what TWS booked for the order.
    const auto send_again = [&](const TwsOrderKey& key) {
        const auto record = open_orders.find(key);
        if (record == open_orders.end()) return true;
        const auto status = statuses.find(key);
        return send_order(record->second, status == statuses.end() ? nullptr : &status->second);
    };
    while (!shutdown.load()) {
        // Waiting at most the idle period keeps the shutdown flag in view
        // without delaying a record that arrives meanwhile.
        tws::Next<tws::OrderUpdate> next = updates.next(handle.timings().order_idle);
        if (next.is_nothing_yet()) continue;
        if (next.is_finished()) return;  // the session is closed: nothing more will come
        tws::OrderUpdate& update = next.value();
        if (auto* status = std::get_if<tws::OrderStatus>(&update)) {
            const TwsOrderKey key = tws_order_key(*status);
            const tws::OrderStatus& stored = statuses[key] = std::move(*status);
            const auto record = open_orders.find(key);
            if (record != open_orders.end() && !send_order(record->second, &stored)) return;
        } else if (auto* record = std::get_if<tws::OpenOrder>(&update)) {
            handle.notes().owner_seen(record->order_id, record->order.client_id);
            handle.notes().record_seen(*record);
            const TwsOrderKey key = tws_order_key(*record);
            const tws::OpenOrder& stored = open_orders[key] = std::move(*record);
            const auto status = statuses.find(key);
            if (!send_order(stored, status == statuses.end() ? nullptr : &status->second)) return;
        } else if (auto* notice = std::get_if<tws::Notice>(&update)) {
            if (!on_order_notice(*notice)) return;
        } else if (const auto* fill = std::get_if<tws::Execution>(&update)) {
            // The fill reaches the positions now, not with TWS's later position row.
            const std::string account = handle.account_id();
            if (handle.positions().count_fill(*fill, now_ms()) && fill->account == account &&
                !handle.positions().publish(account, events)) {
                return;
            }
            if (!send_again(realised.execution_seen(*fill))) return;
        } else if (auto* report = std::get_if<tws::CommissionReport>(&update)) {
            const std::optional<TwsOrderKey> key = realised.commission_seen(*report);
            if (key && !send_again(*key)) return;
        }
    }
}

}  // namespace tavrik::ibkr
