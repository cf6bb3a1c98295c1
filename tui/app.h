#pragma once
// App: the front-end's whole state, owned by the loop thread. Besides the
// broker's world (AppState) it holds the connection, the forms, the table
// selections and the session's order map, which keeps every order seen since
// connecting in its newest version.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/broker.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/events.h"
#include "core/result.h"
#include "core/state.h"
#include "core/types.h"
#include "tui/desk/order_desk.h"
#include "tui/message_log.h"
#include "tui/model/exposure.h"
#include "tui/model/loss_lock.h"
#include "tui/model/orders.h"
#include "tui/model/outcomes.h"
#include "tui/model/panic.h"
#include "tui/model/reconnect_backoff.h"
#include "tui/model/selection.h"
#include "tui/order_logger.h"
#include "tui/parts/config_editor_state.h"
#include "tui/parts/help_content.h"
#include "tui/parts/order_entry_state.h"
#include "tui/parts/popup_mode.h"
#include "tui/parts/symbol_search_state.h"
#include "tui/parts/theme.h"
#include "tui/price_history.h"
#include "tui/quote_ages.h"
#include "tui/widgets/widgets.h"

namespace tavrik::tui {

struct Palette;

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

using ConnectResult = Result<BrokerSession>;
// Opens a broker session; runs on the connect thread with its own copy of
// the configuration.
using Connector = std::function<ConnectResult(const Config&)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct App {
    explicit App(Config config);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The selected position and order, by identity (see model/selection.h).
    TableSelection positions_table;
    TableSelection orders_table;
    // The selected watchlist symbol (its id; no account): rows are
    // config.watchlist.symbols.
    TableSelection watchlist_table;
    AppState state;
    std::optional<EventReceiver> event_rx;
    std::optional<Receiver<ConnectResult>> connect_rx;
    std::optional<OrderLogger> order_logger;
    Config config;
    std::string broker_name;
    OrderEntry order_entry;
    // The suggestions under the symbol field being typed in (the order
    // form's, the / prompt's): tui/model/symbol_search.h.
    SymbolSearch symbol_search;
    // Every message of the session and the footer's line (message_log.h):
    // the keys' answers through messages.answer, the rest through
    // messages.notice, each at clock()'s time.
    MessageLog messages;
    ConfigEditor config_editor;
    std::optional<std::string> active_symbol;
    SessionOrders session_orders;
    QuoteAges quote_ages;  // when each quote last arrived
    PriceHistory prices;   // since connecting: the watchlist's change, the chart
    // Symbols the broker said it does not know (their watchlist rows say so).
    std::set<std::string> unknown_symbols;
    // The quotes last asked of the broker (wanted_quotes), so that they are
    // asked again only when the wish changes.
    std::vector<std::string> subscribed;
    bool show_chart = false;  // the chart in place of the orders table (g)
    uint64_t refresh_ms;
    BrokerHandlePtr handle;  // present exactly while connected
    // Runs every broker request the keys make, off the loop thread
    // (submit() in tui/desk/take_answer.h).
    OrderDesk desk;
    // Lines for standard error once the screen is gone (the outcome of a
    // request still unanswered at quit).
    std::vector<std::string> exit_notes;
    size_t account_selection = 0;
    // First line of the help overlay on screen; drawing keeps it inside the
    // list, as the tables keep their scroll offsets.
    mutable size_t help_scroll = 0;
    // The main screen's keys and the hotkeys' notes, as "?" found them.
    HelpContent help;
    bool connecting = false;
    Focus focus = Focus::Positions;
    Mode mode = Mode::Normal;  // the open popup; change it through the popup functions
    // The account whose orders session_orders holds; when the screen moves
    // to another account they go, so that no row of the old account is left
    // for "x" to cancel under the new one.
    std::optional<std::string> orders_account;
    // The account the trader switched to while the broker has not yet
    // confirmed it: until then every order that arrives is the old
    // account's, and none of them is taken into session_orders.
    std::optional<std::string> pending_switch;
    // The account the session traded on when its connection was lost: the
    // next connect selects it again instead of the configured one, so that
    // a reconnect never moves the trader to another account.
    std::optional<std::string> reconnect_account;
    // The next attempt of reconnecting by itself after a lost connection
    // (tui/reconnect.h); absent when not reconnecting.
    std::optional<ReconnectWait> reconnect;
    OrdersBeforeLoss orders_before_loss;
    // Switches and cancels whose outcome the broker reports later; the
    // footer says what became of each (run_loop.cpp).
    std::vector<AwaitedOutcome> awaited;
    // Fill and reject alerts (config.tui.alerts): rows shown reversed until
    // their time, by order key, and terminal bells the loop has yet to ring.
    std::unordered_map<std::string, std::chrono::system_clock::time_point> flashes;
    int bells_due = 0;
    // Closes the broker accepted that the positions do not show yet: until
    // they do, the symbol counts as closing (model/exposure.h).
    std::vector<AnsweredClose> answered_closes;
    // The daily loss lock over the trading day (model/loss_lock.h).
    LossLatch loss_latch;
    // A first press of the panic key waiting for its second.
    std::optional<PanicArmed> panic_armed;
    // Orders cancelled and replaced by a change (old key → new key): the
    // orders table's selection follows an order to its successor once that
    // is listed, so that + pressed again moves the same working order —
    // until the trader selects a row (select_row empties it), which may be
    // the old order's, left in the table below its successor.
    std::unordered_map<std::string, std::string> replaced_orders;
    Theme theme = Theme::Dark;
    bool colour_available = true;  // false: the terminal shows no colour, mono it is

    // Seams for tests: how a session is opened and what time it is. By
    // default the configured adapter and the system clock.
    Connector connector;
    Clock clock;
    std::function<double()> jitter;  // [0, 1): the reconnect waits' jitter
    OrderLogTimings order_log_timings;  // the order log's waits

    bool connected() const { return handle != nullptr; }
    // The footer's line.
    const std::string& status_message() const { return messages.footer(); }
    // Waits kOutcomeWait for the broker's report of a switch or a cancel.
    void await_outcome(AwaitedOutcome::Kind kind, std::string id);
    // The colours of the theme (view/palette.h).
    const Palette& palette() const;

    // Merges the state's orders into session_orders (latest version per key),
    // except while a switch is pending; empties it first when the current
    // account is no longer the one its orders belong to.
    void sync_session_orders();

    // The session's orders newest first (sorted_orders) and the realised
    // P&L of that list by order key (the broker's figure, else the average
    // cost's; order_pnl), rebuilt only after session_orders (or, for the
    // P&L, the positions) changed.
    const std::vector<const Order*>& listed_orders() const;
    const std::unordered_map<std::string, double>& listed_pnl() const;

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

    // The table's selection, and the row its item is on now (absent when
    // nothing is selected or the item is no longer listed).
    TableSelection& selection(Focus table);
    const TableSelection& selection(Focus table) const;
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
    void take_orders(events::Orders orders);

private:
    // The latch as it would be with what is known now.
    LossLatch loss_latch_now() const;
    // What changed of the order: a rejection is said with its reason (the
    // footer, the log, the open order form), and a fill or a reject rings or
    // flashes (config.tui.alerts), in front of the form too.
    void note_change(const Text& key, const Order& order, std::chrono::system_clock::time_point now);
    void say_rejection(const Order& order, std::chrono::system_clock::time_point now, bool flash);

    struct OrderViews {
        std::optional<uint64_t> sorted_for;  // generation the list was built from
        std::vector<const Order*> sorted;
        std::optional<uint64_t> pnl_for;
        std::vector<Position> pnl_positions;  // the positions the P&L was worked out with
        std::unordered_map<std::string, double> pnl;
    };
    mutable OrderViews order_views_;
    // The figures shown for finished orders (model/order_pnl.h KeptPnl).
    mutable std::unordered_map<std::string, std::unordered_map<std::string, std::optional<double>>> kept_pnl_;
};

}  // namespace tavrik::tui
