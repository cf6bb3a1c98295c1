#pragma once
// IbkrStreamer: the event stream of a TWS session. start() runs six
// threads that feed one channel:
//   - the outer thread follows TWS's positions (reqPositions streams every
//     change) and sends the current account's picture as each row comes,
//     with the fills the order stream counted ahead of TWS's rows
//     (PositionBook); every poll period it asks for them afresh as a check,
//     and after an account switch it sends the new account's positions and
//     working orders at once;
//   - the order-stream thread turns the session's order updates into one
//     Orders event per change of an order of the current account (records
//     that repeat what was sent, as the answers to an open-orders download
//     do, send nothing), and counts each execution in the positions at once;
//   - the P&L thread sends the account figures on every P&L update, for the
//     account that is current (it re-subscribes after a switch); when TWS
//     refuses the P&L it sends a Notice once, the figures without P&L, and
//     waits for the next switch;
//   - the quote thread sends the quotes of the followed symbols (QuoteFeed);
//   - the history thread sends the day so far of the active symbol
//     (ChartBackfill), once per symbol;
//   - the tape thread streams the followed time & sales and book
//     (TapeBookFeed).
// Each thread ends on shutdown, when the TWS session is gone, or when the
// receiver was dropped; the channel closes for the receiver once all six
// have ended.

#include <atomic>
#include <memory>
#include <string>

#include "core/broker.h"
#include "core/ibkr/handle.h"
#include "core/ibkr/tws/client.h"

namespace tavrik::ibkr {

class IbkrStreamer : public BrokerStreamer {
public:
    // `account` is the account the snapshot was taken for and the P&L
    // subscription opened for; the account may be switched before start().
    IbkrStreamer(tws::Subscription<tws::OrderUpdate> order_updates, tws::Subscription<tws::PnL> pnl,
                 std::string account, std::shared_ptr<IbkrHandle> handle);

    // Never fails; a thread the system refuses to start ends the stream early.
    Result<StreamStart> start() override;

private:
    tws::Subscription<tws::OrderUpdate> order_updates_;
    tws::Subscription<tws::PnL> pnl_;
    std::string account_;
    std::shared_ptr<IbkrHandle> handle_;
    ShutdownFlag shutdown_;
};

// The body of the order-stream thread. Each order it sends carries TWS's
// realised profit of the order's executions (ExecutionPnl), and is sent
// again when an execution or its commission report changes that.
void stream_order_updates(tws::Subscription<tws::OrderUpdate>& updates, const IbkrHandle& handle,
                          const EventSender& events, const std::atomic<bool>& shutdown);

}  // namespace tavrik::ibkr
