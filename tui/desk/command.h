#pragma once
// What a key press decided to ask of the broker, as a value: everything the
// request needs was read from the screen when the key was pressed (symbol,
// side, quantity, price, the account on screen, the position's id), so the
// order desk sends exactly what was decided, however long it waits in line.
// A command never names a table row. A trade also names the account it was
// decided on, and is refused, never re-aimed, when the session trades on
// another account by the time its turn comes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/broker.h"

namespace tavrik::tui {

// An order as it goes to place_order.
struct OrderRequest {
    std::string symbol;
    std::string side;        // "BUY" or "SELL"
    double quantity = 0;
    std::string order_type;  // "LIMIT" or "MARKET"
    std::optional<double> limit_price;
    std::string tif;         // "DAY" or "GTC"
    int price_decimals = 2;  // how the instrument's prices are written
    // "CLOSING" for an order that reduces the position held
    // (tui/model/position_effect.h); none for one that opens or adds, which
    // the back-ends open by default. IBKR ignores it.
    std::optional<std::string> position_effect{};

    bool operator==(const OrderRequest&) const = default;
};

// Which key made an order: it decides the words of the answer, and where it
// is shown (the form's message line, or the footer).
enum class OrderOrigin { Hotkey, CloseHalf, Form };

struct PlaceOrder {
    OrderRequest order;
    OrderOrigin origin = OrderOrigin::Hotkey;
    std::string account_id;  // the account on screen at the key press (stamped by submit)

    bool operator==(const PlaceOrder&) const = default;
};

struct ClosePosition {
    std::string position_id;  // uid, else the position code
    std::string symbol;
    std::string account_id;  // the account on screen at the key press (stamped by submit)

    bool operator==(const ClosePosition&) const = default;
};

struct CancelOrder {
    std::string account_id;  // the account on screen; empty without one
    std::string order_id;    // the order's key (orderChainId, else orderId)
    std::string symbol{};    // for the words only ("Cancelling 77 AAPL"); empty when not known

    // Which order on which account: the symbol names it, it does not make it another cancel.
    bool operator==(const CancelOrder& other) const {
        return account_id == other.account_id && order_id == other.order_id;
    }
};

// "77 AAPL": the order a cancel is of, with its symbol when known.
std::string cancelled_order_name(const CancelOrder& cancel);

// Today's order history, from local midnight in New York to the key press.
struct HistoryRange {
    int64_t from_ms = 0;
    int64_t to_ms = 0;

    bool operator==(const HistoryRange&) const = default;
};

// Positions and orders read afresh (where the back-end reads them) for the
// account on screen, today's history asked for, and the quotes on screen
// (the active symbol's and the watchlist's) asked for again.
struct Refresh {
    std::string account_id;
    HistoryRange history;
    std::vector<std::string> quote_symbols;

    bool operator==(const Refresh&) const = default;
};

struct SwitchAccount {
    std::string account_id;
    HistoryRange history;  // asked for once the switch is accepted

    bool operator==(const SwitchAccount&) const = default;
};

// The orders read afresh (where the back-end reads them) and today's
// history asked for: what follows a trade whose answer was lost, so that
// the table shows what did happen instead of anything being sent again.
struct ReadOrders {
    std::string account_id;  // "": the current account
    HistoryRange history;

    bool operator==(const ReadOrders&) const = default;
};

// The quotes wanted on screen: the symbol traded first, then the
// watchlist's. A newer wish replaces one still waiting in line: only the
// last symbol the trader moved to matters.
struct SubscribeQuotes {
    std::vector<std::string> symbols;

    bool operator==(const SubscribeQuotes&) const = default;
};

// The time & sales and the book the panes show (tui/parts/market_panes.h):
// the symbol of each, "" for none. A newer wish replaces one still waiting.
struct FollowMarket {
    std::string tape;
    std::string book;

    bool operator==(const FollowMarket&) const = default;
};

// Which key changed an order: + / - move its price a tick, the form (e)
// changes price and quantity, a half close cuts a stop or target down to
// what is left of the position, a protect-the-position key moves the
// symbol's stop to its new price and the position's size.
enum class ChangeOrigin { Step, Form, Resize, Protect };

// A working order changed to a new price (and quantity). A newer change of
// the same order replaces one still waiting in line: presses in a row fold
// into one change to the latest price.
struct ModifyOrder {
    OrderChange change;
    ChangeOrigin origin = ChangeOrigin::Step;
    int price_decimals = 2;

    bool operator==(const ModifyOrder&) const = default;
};

// An entry with its stop and optional target, priced and sized at the press.
struct PlaceBracket {
    BracketOrder bracket;
    int price_decimals = 2;
    std::string account_id;  // the account on screen at the key press (stamped by submit)

    bool operator==(const PlaceBracket&) const = default;
};

// Which key made a stop: the form, or a key that protects the position
// (stop_position, trail_position), whose stop replaces the symbol's others.
enum class StopOrigin { Form, Protect };

// A stop or trailing order. `replaces`: the symbol's protective stops the
// worker cancels first, in this order; when one of them cannot be
// cancelled, nothing is placed (never two stops for one position).
struct PlaceStop {
    StopOrder order;
    StopOrigin origin = StopOrigin::Form;
    int price_decimals = 2;
    std::string account_id;  // the account on screen at the key press (stamped by submit)
    std::vector<std::string> replaces{};

    bool operator==(const PlaceStop&) const = default;
};

// The reference data of one instrument (the details popup, "i"): asked once
// per symbol per session, and kept (tui/parts/instrument_details.h).
struct DescribeInstrument {
    std::string symbol;

    bool operator==(const DescribeInstrument&) const = default;
};

// A short locate asked for (DXtrade): shares of `symbol` to borrow before
// selling short. The platform's offer comes later as a broker event.
struct IssueLocate {
    std::string symbol;
    int64_t quantity = 0;
    std::string account_id;  // the account on screen at the key press (stamped by submit)

    bool operator==(const IssueLocate&) const = default;
};

// The offer of one locate, named by its id, accepted or declined.
struct AnswerLocate {
    std::string locate_id;
    std::string symbol;  // for the words only
    bool accept = true;
    std::string account_id;  // the account on screen at the key press (stamped by submit)

    bool operator==(const AnswerLocate&) const = default;
};

// The symbols matching what the trader typed so far, asked under the
// screen's number for the request (the answer that counts is the newest
// one's). A newer search replaces one still waiting in line.
struct SearchSymbols {
    uint64_t seq = 0;
    std::string query;

    bool operator==(const SearchSymbols&) const = default;
};

using Command = std::variant<PlaceOrder, ClosePosition, CancelOrder, Refresh, SwitchAccount, ReadOrders,
                             SubscribeQuotes, ModifyOrder, PlaceBracket, PlaceStop, FollowMarket, DescribeInstrument,
                             IssueLocate, AnswerLocate, SearchSymbols>;

// Whether two changes are of the same order (a newer one replaces the older
// while it waits).
bool same_order(const OrderChange& a, const OrderChange& b);

// How the footer names a command while it waits or is sent ("Buy AAPL ×1 @
// 189.20", "Cancel 77"); empty for the quiet ones (quote subscriptions,
// reads of the orders), which the footer does not mention.
std::string describe(const Command& command);

// "Stop", "Stop limit", "Trail", "Trail limit": a stop's kind in a sentence.
const char* stop_kind_word(StopOrder::Kind kind);
// What a stop waits for: "at 187.50", "at 187.50, limit 187.40", "by 0.50",
// "by 1.5 %, limit offset 0.10".
std::string stop_terms(const StopOrder& order, int price_decimals);

// True for requests that may change what the broker holds (orders, closes,
// cancels): their outcome matters when it is not known.
bool is_trade(const Command& command);

// The account a trade was decided on (its own field, a change's account),
// or the one a refresh reads for; the desk refuses such a command once the
// session is on another account. Null for the others.
const std::string* trade_account(const Command& command);
std::string* trade_account(Command& command);

// What a key that trades says while the broker has not yet confirmed (or
// refused) the switch to `account`.
std::string switch_wait_text(const std::string& account);

// A trade decided while the screen waits for the broker to confirm a switch
// to `pending_switch` is not sent: the words that say so, else nothing.
std::optional<std::string> wait_for_switch(const std::optional<std::string>& pending_switch, const Command& command);

// The worker's check before a trade goes out: decided on an account the
// session no longer trades on (`session_account`, "" when the session named
// none), it is refused with these words. Absent when it may go.
std::optional<std::string> account_changed(const Command& command, const std::string& session_account);

}  // namespace tavrik::tui
