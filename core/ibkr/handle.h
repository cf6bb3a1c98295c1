#pragma once
// IbkrHandle: the request side of a TWS session, shared by the front-end, the
// stream threads and disconnect. It holds the live client (until
// disconnect takes it out), the current account, the shutdown flag, and
// while the stream runs a sending end of its event channel.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/broker.h"
#include "core/ibkr/chart_backfill.h"
#include "core/ibkr/order_notes.h"
#include "core/ibkr/order_request.h"
#include "core/ibkr/position_book.h"
#include "core/ibkr/quote_feed.h"
#include "core/ibkr/tape_book_feed.h"
#include "core/ibkr/timings.h"
#include "core/ibkr/tws/client.h"

namespace tavrik::ibkr {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

// Live where the account is subscribed, delayed otherwise.
inline constexpr std::int32_t DEFAULT_MARKET_DATA_TYPE = 3;

class IbkrHandle : public BrokerHandle {
public:
    IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id, std::vector<std::string> managed_accounts,
               bool allow_live, Timings timings = {}, std::int32_t market_data_type = DEFAULT_MARKET_DATA_TYPE,
               std::int32_t market_data_lines = 50);

    // Orders and lookups (operations.cpp, cancel.cpp, modify.cpp). place_order answers
    // with the new order's id; what TWS makes of it arrives on the stream
    // (a refusal as the order rejected, TWS's words its reason).
    Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                    const std::string& order_type, std::optional<double> limit_price,
                                    const std::string& tif, std::optional<std::string> position_effect,
                                    std::optional<std::string> instrument_id) override;
    // Waits at most Timings::cancel_wait for TWS to confirm; the text says
    // whether it did. A refusal, a fill first or a lost session fail. An
    // order id of 0 or below (an order entered in TWS or bound to another
    // client) is refused without sending anything: this client cannot
    // cancel it.
    Result<std::string> cancel_order(const std::string& account_id, const std::string& order_id) override;
    // A market order closing the whole position of `symbol` in the current
    // account (found by `position_id`, its uid, else by symbol), as TWS
    // reports it now; nothing is sent for a position that is flat or gone.
    Result<std::string> close_position(const std::string& position_id, const std::string& symbol) override;
    // placeOrder under the order's own id with the new price and quantity,
    // every other field as TWS last reported the order (modify.cpp). Waits
    // at most Timings::modify_wait for TWS to show the order with the new
    // values, and answers with the order's id; TWS's refusal (103, 104, 105,
    // 2102, ...) fails with "Order N refused: {TWS text}", and no answer in
    // time fails as an outcome not known. A new size is given to the
    // order's bracket children too.
    Result<std::string> modify_order(const OrderChange& change) override;
    // The entry (transmit 0), its target and its stop (the last, transmit 1)
    // under three fresh ids, the children one-cancels-other. Answers once
    // they are sent; TWS's refusals arrive on the stream like place_order's.
    Result<BracketIds> place_bracket(const BracketOrder& bracket) override;
    // A stop or trailing order (stop_ticket) under a fresh id; TWS's
    // refusals arrive on the stream like place_order's.
    Result<std::string> place_stop(const StopOrder& order) override;
    // The tape and the book of one symbol each, streamed by the tape thread
    // (TapeBookFeed); never waits on TWS.
    Status follow_tape(const std::string& symbol) override;
    Status follow_book(const std::string& symbol) override;
    TapeBookFeed& tape_book() { return tape_book_; }
    Result<std::vector<SymbolSuggest>> search_symbol(const std::string& query) override;
    Result<Instrument> get_instrument_info(const std::string& symbol) override;
    Result<std::vector<Position>> get_positions() override;
    Result<std::vector<Order>> get_orders() override;
    std::string broker_name() const override;
    // Quotes of the symbols (the active one first, then the watchlist);
    // requests of symbols no longer listed are cancelled. The ticks reach the
    // stream's channel (quote thread). The first symbol's day so far is asked
    // for once (history thread, ChartBackfill).
    Status subscribe_quotes(const std::vector<std::string>& symbols) override;
    QuoteFeed& quotes() { return quotes_; }
    ChartBackfill& backfill() { return backfill_; }
    // Shared with the order-stream thread, which holds the handle as const.
    OrderNotes& notes() const { return notes_; }
    // The followed positions with the fills counted ahead of TWS's rows;
    // shared by the position and order-stream threads.
    PositionBook& positions() const { return positions_; }
    bool reads_positions() const override { return true; }
    bool reads_orders() const override { return true; }
    bool cancel_reports_outcome() const override { return true; }

    // Session (handle.cpp). switch_account refuses an account this login
    // does not manage, and a live one without allow_live; otherwise it tells
    // the stream (AccountSwitched) before orders and reads move over.
    Status switch_account(const std::string& account_id) override;
    // Sets the shutdown flag and closes the TWS session. Never fails.
    void disconnect() override;

    // The live client, or "IBKR client disconnected".
    Result<std::shared_ptr<tws::Client>> client() const;
    // A copy of the current account id.
    std::string account_id() const;
    const ShutdownFlag& shutdown_flag() const { return shutdown_; }
    bool is_shut_down() const { return shutdown_->load(); }
    const Timings& timings() const { return timings_; }

    // The stream's side (streamer.cpp). attach_stream hands the handle a
    // sender of the event channel for `threads` stream threads; when the last
    // of them has ended the handle drops it, so that the receiver sees the
    // channel close once the session is gone.
    void attach_stream(EventSender sender, int threads);
    void stream_thread_ended();
    // False when no stream is attached or the receiver is gone.
    bool send_event(BrokerEvent event);

private:
    // Sends a checked order under a fresh order id.
    Result<std::string> send_order(const OrderTicket& ticket);
    // Refuses an order for a live account unless live trading is allowed.
    Status guard_live(const std::string& account) const;
    // Sends one order under `order_id`, noted as placed first.
    Status send_under(std::int32_t order_id, tws::Client& client, const tws::Contract& contract,
                      const tws::Order& order);
    // Sends a change and waits for TWS's answer (modify.cpp).
    Result<std::string> send_change(tws::Client& client, std::int32_t order_id, const ChangeTicket& ticket);
    // The order as TWS last described it: from the notes, else from a fresh
    // download of the open orders.
    std::optional<tws::OpenOrder> order_record(tws::Client& client, std::int32_t order_id);

    const ShutdownFlag shutdown_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex client_mutex_;
    std::shared_ptr<tws::Client> client_;
    mutable std::shared_mutex account_mutex_;
    std::string account_id_;
    const std::vector<std::string> managed_accounts_;
    const bool allow_live_;
    const Timings timings_;
    QuoteFeed quotes_;
    ChartBackfill backfill_;
    TapeBookFeed tape_book_;
    mutable OrderNotes notes_;
    mutable PositionBook positions_;

    std::mutex events_mutex_;
    std::optional<EventSender> events_;
    int stream_threads_ = 0;
};

}  // namespace tavrik::ibkr
