#pragma once
// The periods and bounds of an IBKR session. The defaults are what a trader
// runs with; tests pass shorter ones.

#include <chrono>

namespace tavrik::ibkr {

struct Timings {
    // The positions TWS streams are asked for afresh every `poll_ticks`
    // ticks, as a check; between ticks the position thread looks at the
    // shutdown flag and the current account.
    std::chrono::milliseconds poll_tick{1000};
    int poll_ticks = 10;
    // How long a fill counted from its execution may stand against TWS's
    // position rows that do not show it; after that TWS's word wins.
    std::chrono::milliseconds fill_lead{15'000};
    // Sleep of the order-stream thread when nothing is waiting.
    std::chrono::milliseconds order_idle{100};
    // How often the P&L thread, while waiting for an update, looks whether
    // the account was switched or the session shut down.
    std::chrono::milliseconds pnl_check{250};
    // Longest wait of cancel_order for TWS to confirm or refuse.
    std::chrono::milliseconds cancel_wait{3000};
    // Longest wait of modify_order for TWS to show the changed order or refuse it.
    std::chrono::milliseconds modify_wait{3000};
    // Longest wait for the next row of a positions, open-orders or summary
    // download; a TWS that stops answering ends the download with what came.
    std::chrono::milliseconds fetch_wait{10'000};
    // Longest wait for TWS's symbols matching what is typed: a little past
    // the 2 s after which the screen says "no answer"; the order desk, which
    // runs the search, must not hold a trade behind it any longer.
    std::chrono::milliseconds search_wait{2500};
    // Longest wait for the day's one-minute bars of the chart's symbol.
    std::chrono::milliseconds history_wait{20'000};
    // TWS takes one tick-by-tick request per instrument in this period.
    std::chrono::milliseconds tape_pacing{15'000};
};

}  // namespace tavrik::ibkr
