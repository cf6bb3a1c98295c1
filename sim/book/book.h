#pragma once
// The paper book: accounts, instruments with moving prices, orders that rest
// and fill, net positions, figures and realised profit, short locates.
// Pure and single-threaded; every time comes from the caller. A Market
// (market.h) is the one mutex-guarded owner that servers share.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/book/price_walk.h"
#include "sim/book/types.h"

namespace tavrik::sim {

struct BookSetup {
    uint64_t seed = 1;
    std::vector<AccountSpec> accounts;
    std::vector<InstrumentSpec> instruments;
    std::vector<std::string> locate_providers;
    int64_t locate_offer_ttl_ms = 30000;
};

// What changed since the last take_changes(); servers turn it into pushes.
struct BookChanges {
    std::set<std::string> orders;     // accounts whose orders changed
    std::set<std::string> positions;  // accounts whose position lists changed
    std::set<std::string> figures;    // accounts whose figures changed
    std::set<std::string> quotes;     // symbols whose quote moved
    std::vector<TradePrint> trades;
    std::vector<int64_t> locates;  // locates that changed, in order of change

    bool empty() const;
};

class Book {
public:
    Book(BookSetup setup, int64_t now_ms);

    // Reference data.
    const std::vector<AccountSpec>& accounts() const { return setup_.accounts; }
    const AccountSpec* find_account(std::string_view id) const;
    const std::vector<InstrumentSpec>& instruments() const { return setup_.instruments; }
    const InstrumentSpec* find_instrument(std::string_view symbol) const;
    // Instruments whose symbol starts with `text` or whose description holds
    // it, ignoring case; symbol matches first.
    std::vector<InstrumentSpec> search(std::string_view text) const;
    const std::vector<std::string>& locate_providers() const { return setup_.locate_providers; }

    // Market data. Unknown symbols give nothing.
    std::optional<MarketQuote> quote(std::string_view symbol) const;

    // Account data, oldest first.
    std::vector<SimOrder> orders(std::string_view account) const;
    std::vector<SimPosition> positions(std::string_view account) const;
    Figures figures(std::string_view account) const;
    const SimOrder* find_order(int64_t id) const;
    std::vector<SimLocate> locates(std::string_view account) const;
    const SimLocate* find_locate(int64_t id) const;

    // Validates an order and gives the account's figures as they would be
    // after it filled at the current market; changes nothing.
    Outcome<Figures> check(const OrderRequest& request, int64_t now_ms) const;
    // Places an order: market orders fill at once at the touch, limit orders
    // that cross fill at the touch, the rest rest (IOC ones are cancelled).
    // An order the account cannot afford is kept as REJECTED. Gives its id.
    Outcome<int64_t> place(const OrderRequest& request, int64_t now_ms);
    Outcome<int64_t> cancel(std::string_view account, int64_t order_id, int64_t now_ms);
    // Changes a working order's quantity and, for a limit order, its limit
    // price, under the same id; a new limit that the market crosses fills at
    // the touch. Refused for a final order, a quantity not above what has
    // filled, or what place() would refuse.
    Outcome<int64_t> modify(std::string_view account, int64_t order_id, double quantity,
                            std::optional<double> limit_price, int64_t now_ms);
    // Fills `quantity` (at most what remains) of a working order at its limit
    // price, whatever the market: a fill that beat a request to the exchange.
    // False when the order is not a working limit order of the account.
    bool fill_at_limit(std::string_view account, int64_t order_id, double quantity, int64_t now_ms);
    // Closes the whole position (by position code, or by symbol) with a
    // market order; gives the id of that order.
    Outcome<int64_t> close_position(std::string_view account, std::string_view code_or_symbol,
                                    const std::string& request_id, int64_t now_ms);

    Outcome<int64_t> issue_locate(std::string_view account, std::string_view symbol, int64_t quantity,
                                  int64_t now_ms);
    Outcome<int64_t> accept_locate(std::string_view account, int64_t id, int64_t now_ms);
    Outcome<int64_t> decline_locate(std::string_view account, int64_t id, int64_t now_ms);

    // One step of the market: every instrument walks, resting orders that the
    // new prices cross fill at their limit, locates get offers, fill or lapse.
    void step(int64_t now_ms);
    // Puts a symbol's mid price where the caller wants it and fills what
    // that crosses. Returns false for an unknown symbol.
    bool set_mid(std::string_view symbol, double mid, int64_t now_ms);

    BookChanges take_changes();

private:
    struct Listing {
        InstrumentSpec instr;
        PriceWalk walk;
        int64_t scale = 100;  // ticks per currency unit
        std::optional<int64_t> last_ticks;
        int64_t time_ms = 0;
    };
    struct Ledger {
        double balance = 0;
        double day_closed_pl = 0;
    };

    Listing* listing(std::string_view symbol);
    const Listing* listing(std::string_view symbol) const;
    std::optional<Refusal> validate(const OrderRequest& request) const;
    double touch(const Listing& listing, Side side) const;
    SimPosition* position(std::string_view account, std::string_view symbol);
    const SimPosition* position(std::string_view account, std::string_view symbol) const;
    // A hedging account's long (or short) position in the symbol, or null.
    SimPosition* side_position(std::string_view account, std::string_view symbol, bool long_side);
    // Net over every position of the symbol (a hedging account may hold two).
    double signed_position(std::string_view account, std::string_view symbol) const;
    bool hedging(std::string_view account) const;
    // Why a closing order cannot go on a hedging account: it is larger than
    // the position it closes.
    std::optional<Refusal> closing_refusal(const OrderRequest& request) const;
    bool affordable(const SimOrder& order, double price) const;
    void fill(SimOrder& order, double quantity, double price, int64_t now_ms);
    // Books a fill of `signed_quantity` of the order into `held` (null: a
    // new position is opened), with its realised profit.
    void book_fill(SimPosition* held, SimOrder& order, double signed_quantity, double price, int64_t now_ms);
    void match_resting(const Listing& listing, int64_t now_ms);
    void mark_moved(const Listing& listing);
    void step_locates(int64_t now_ms);
    void touch_order(SimOrder& order, int64_t now_ms);
    // The account's order that is still working, or why it cannot be acted
    // on: unknown (to this account) or already final.
    Outcome<SimOrder*> working_order(std::string_view account, int64_t order_id);
    void touch_locate(SimLocate& locate, int64_t now_ms);

    BookSetup setup_;
    std::vector<Listing> listings_;
    std::map<std::string, Ledger, std::less<>> ledgers_;
    std::vector<SimOrder> orders_;  // ids are consecutive from kFirstOrderId
    std::vector<SimPosition> positions_;
    std::vector<SimLocate> locates_;  // ids are consecutive from kFirstLocateId
    int64_t next_position_code_ = 700001;
    BookChanges changes_;
};

inline constexpr int64_t kFirstOrderId = 500001;
inline constexpr int64_t kFirstLocateId = 30001;

}  // namespace tavrik::sim
