#pragma once
// App: the front-end's whole state, owned by the loop thread: the broker's
// world (AppState), a few parts that each own one concern (tui/parts/), the
// message log, the configuration and the seams tests replace. What spans
// parts (the selected rows, the day's P&L, the order intake) is here.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config.h"
#include "core/events.h"
#include "core/state.h"
#include "core/types.h"
#include "tui/message_log.h"
#include "tui/model/loss_lock.h"
#include "tui/model/selection.h"
#include "tui/parts/instrument_details.h"
#include "tui/parts/listed_orders.h"
#include "tui/parts/locate_window.h"
#include "tui/parts/market.h"
#include "tui/parts/market_panes.h"
#include "tui/parts/price_alert_state.h"
#include "tui/parts/risk.h"
#include "tui/parts/screen.h"
#include "tui/parts/session.h"
#include "tui/parts/symbol_search_state.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

struct Palette;

// Opens a broker session; runs on the connect thread with its own copy of
// the configuration.
using Connector = std::function<ConnectResult(const Config&)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct App {
    explicit App(Config config);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The broker's world as its events told it (core/state.h).
    AppState state;
    // The parts of the front-end's state, each with the rules that change it
    // beside it (tui/parts/; ARCHITECTURE.md says who may change which).
    Session session;
    Market market;
    ListedOrders orders;
    Risk risk;
    Screen screen;
    // The price alert popup's fields and the rows a fired alert flashes.
    PriceAlertState price_alerts;
    InstrumentDetails instrument_details;  // the details popup's ("i"), this session's
    LocateWindow locate_window;            // the short-locate window's ("L")
    MarketPanes market_panes;  // time & sales (t) and level 2 (l)
    // The suggestions under the symbol field being typed in (the order
    // form's, the / prompt's): tui/model/symbol_search.h.
    SymbolSearch symbol_search;

    // Every message of the session and the footer's line (message_log.h):
    // the keys' answers through messages.answer, the rest through
    // messages.notice, each at clock()'s time.
    MessageLog messages;
    Config config;
    // The file the configuration was read from (--config, else the default
    // path): every save from the screen writes it back there, never over
    // another file. Absent: the default path.
    std::optional<std::string> config_file;

    // Seams for tests: how a session is opened and what time it is. By
    // default the configured adapter and the system clock.
    Connector connector;
    Clock clock;
    std::function<double()> jitter;  // [0, 1): the reconnect waits' jitter
    OrderLogTimings order_log_timings;  // the order log's waits

    // The footer's line.
    const std::string& status_message() const { return messages.footer(); }
    // The colours of the theme (view/palette.h).
    const Palette& palette() const;

    // Merges the state's orders into session_orders (latest version per key),
    // except while a switch is pending; empties it first when the current
    // account is no longer the one its orders belong to.
    void sync_session_orders();

    // The session's orders newest first, and their realised P&L by order
    // key with the positions held now (ListedOrders).
    const std::vector<const Order*>& listed_orders() const { return orders.listed(); }
    const std::unordered_map<std::string, double>& listed_pnl() const { return orders.listed_pnl(state.positions); }

    // The current account's id, "" when there is none: the account the
    // listed positions and orders belong to.
    std::string current_account() const;

    // The day's P&L of the current account: the broker's figure where it
    // gives one, otherwise realised (the broker's, else the orders table's)
    // plus open (every position priced from its live quote, else the
    // broker's open P&L). Absent when nothing is known.
    std::optional<double> day_pnl() const;
    // The daily loss limit is reached (config.account.max_daily_loss), or
    // was earlier this trading day: the lock holds until the day ends.
    bool loss_locked() const;
    // The limit the lock holds at (the one in force when it was reached);
    // absent while unlocked.
    std::optional<double> loss_lock() const;
    // Takes in the day's P&L as it is now (each turn of the loop): once
    // reached, the lock stays.
    void note_loss_lock();

    // The row the table's selected item is on now (absent when nothing is
    // selected or the item is no longer listed).
    std::optional<size_t> selected_row(Focus table) const;
    size_t row_count(Focus table) const;
    // Selects the item on `row` of the table (nothing when out of range).
    void select_row(Focus table, size_t row);

    // The selected position and order themselves; null when nothing is
    // selected or the item is gone.
    const Position* selected_position() const;
    const Order* selected_order() const;

    // The selection of the focused table: what "x" and the order form act on.
    std::optional<ItemKey> selected_item() const;

    // The symbol of the selected item of the focused table.
    std::optional<std::string> selected_symbol() const;

    // An order list read from the broker: handed to the order log (which
    // writes only what differs from the row it wrote for each order: a list
    // read again is no change worth a row), folded into the state and merged
    // into the session's orders.
    void take_orders(events::Orders list);

private:
    // The latch as it would be with what is known now.
    LossLatch loss_latch_now() const;
    // What changed of the order: a rejection is said with its reason (the
    // footer, the log, the open order form), and a fill or a reject rings or
    // flashes (config.tui.alerts), in front of the form too.
    void note_change(const Text& key, const Order& order, std::chrono::system_clock::time_point now);
    void say_rejection(const Order& order, std::chrono::system_clock::time_point now, bool flash);
};

}  // namespace tavrik::tui
