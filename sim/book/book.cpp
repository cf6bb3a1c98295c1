/*
 * Simulates a trading venue: random-walk prices, orders, positions and account balances, moved
 * only by calls that bring their own time. A new order is validated, checked for funds and filled
 * at once if it crosses the market; a limit order left resting is matched again whenever its
 * instrument's price moves. Fills all run through fill and book_fill, which keep the order, the
 * position and the ledger in step. What was touched gathers in changes_ until take_changes hands
 * it over. Prices are compared as whole ticks and turned into doubles by dividing by the listing's
 * scale.
 */
#include "sim/book/book.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "sim/book/positions.h"

namespace tavrik::sim {

namespace {

uint64_t mix_seed(uint64_t x) {
    // splitmix64: spreads consecutive seeds over the whole generator state.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Integer arithmetic keeps the scale exact. An exponent of zero or less gives 1, and anything
// above 18 would overflow, which the constructor rules out by clamping to 0..8.
int64_t pow10(int exponent) {
    int64_t v = 1;
    for (int i = 0; i < exponent; ++i) v *= 10;
    return v;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which bytes above 0x7F become where char is
    // signed; hence the detour through unsigned char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool on_grid(double value, double step) {
    const double units = value / step;
    return std::fabs(units - std::round(units)) < 1e-6;
}

// Bounds that keep prices and sizes well inside exact tick arithmetic.
constexpr double kMaxQuantity = 1e9;
// At the largest scale, 10^8, this gives 10^17 ticks, which still fits the int64_t that llround
// results are compared in.
constexpr double kMaxPrice = 1e9;

Refusal refuse(Refusal::Kind kind, std::string message) {
    return Refusal{kind, std::move(message)};
}

}  // namespace

// A new kind of change has to be added here too, or a batch holding nothing else would count as
// empty.
bool BookChanges::empty() const {
    return orders.empty() && positions.empty() && figures.empty() && quotes.empty() && trades.empty() &&
           locates.empty();
}

// Sets up one listing for each instrument and one ledger for each account. The same setup gives
// the same seeds, but reordering the instruments changes which seed each one gets.
Book::Book(BookSetup setup, int64_t now_ms) : setup_(std::move(setup)) {
    uint64_t index = 0;
    for (const auto& instr : setup_.instruments) {
        const int64_t scale = pow10(std::clamp(instr.precision, 0, 8));
        // With precision 2 the scale is 100, so a start price of 185.50 becomes 18550 ticks, and
        // the unit below is 185.50 * 0.0002 * 100 = 3.71, rounded to 4 ticks.
        const auto start = std::llround(instr.start_price * static_cast<double>(scale));
        // One move is about two basis points of the price, at least one tick.
        const auto unit = std::max<int64_t>(1, std::llround(instr.start_price * 0.0002 * static_cast<double>(scale)));
        // Multiplying by 1000 keeps the walks of neighbouring setup seeds apart for up to 1000
        // instruments: seed 1 uses 1000, 1001 and so on, seed 2 starts at 2000.
        listings_.push_back(Listing{instr, PriceWalk(mix_seed(setup_.seed * 1000 + index++), start, unit), scale, {},
                                    now_ms});
    }
    // validate admits only accounts of the setup, so later ledger lookups for an order find the
    // entry made here.
    for (const auto& account : setup_.accounts) ledgers_[account.id] = Ledger{account.balance, 0};
}

const AccountSpec* Book::find_account(std::string_view id) const {
    for (const auto& a : setup_.accounts)
        if (a.id == id) return &a;
    return nullptr;
}

const InstrumentSpec* Book::find_instrument(std::string_view symbol) const {
    const auto* l = listing(symbol);
    return l ? &l->instr : nullptr;
}

Book::Listing* Book::listing(std::string_view symbol) {
    for (auto& l : listings_)
        if (l.instr.symbol == symbol) return &l;
    return nullptr;
}

// Borrows the non-const overload, which only searches, so dropping const here modifies nothing.
const Book::Listing* Book::listing(std::string_view symbol) const {
    return const_cast<Book*>(this)->listing(symbol);
}

// Case-insensitive search. Symbols that start with the text come first, then descriptions that
// contain it, each group in listing order. The else keeps an instrument from appearing twice, and
// an empty text returns every listing.
std::vector<InstrumentSpec> Book::search(std::string_view text) const {
    const std::string needle = lower(text);
    std::vector<InstrumentSpec> by_symbol;
    std::vector<InstrumentSpec> by_description;
    for (const auto& l : listings_) {
        if (lower(l.instr.symbol).starts_with(needle))
            by_symbol.push_back(l.instr);
        else if (lower(l.instr.description).find(needle) != std::string::npos)
            by_description.push_back(l.instr);
    }
    by_symbol.insert(by_symbol.end(), by_description.begin(), by_description.end());
    return by_symbol;
}

std::optional<MarketQuote> Book::quote(std::string_view symbol) const {
    const auto* l = listing(symbol);
    if (!l) return std::nullopt;
    const auto scale = static_cast<double>(l->scale);
    MarketQuote q;
    q.symbol = l->instr.symbol;
    q.bid = static_cast<double>(l->walk.bid_ticks()) / scale;
    q.ask = static_cast<double>(l->walk.ask_ticks()) / scale;
    q.mid = static_cast<double>(l->walk.mid_ticks()) / scale;
    // Stays absent until a step has produced a trade; moving the price with set_mid does not fill
    // it in.
    if (l->last_ticks) q.last = static_cast<double>(*l->last_ticks) / scale;
    q.time_ms = l->time_ms;
    return q;
}

std::vector<SimOrder> Book::orders(std::string_view account) const {
    std::vector<SimOrder> out;
    for (const auto& o : orders_)
        if (o.account == account) out.push_back(o);
    return out;
}

std::vector<SimPosition> Book::positions(std::string_view account) const {
    std::vector<SimPosition> out;
    for (const auto& p : positions_)
        if (p.account == account) out.push_back(p);
    return out;
}

// Values the account's open positions at the current mid, so the result changes with each price
// move and is never stored. Resting orders play no part in it. An unknown account gets default
// figures.
Figures Book::figures(std::string_view account) const {
    const auto it = ledgers_.find(account);
    if (it == ledgers_.end()) return {};
    std::vector<MarkedPosition> marked;
    for (const auto& p : positions_) {
        if (p.account != account) continue;
        // Not checked for null: positions come only from orders whose symbol validate has found
        // among the listings.
        const auto* l = listing(p.symbol);
        const double mark = static_cast<double>(l->walk.mid_ticks()) / static_cast<double>(l->scale);
        marked.push_back({p.quantity, p.average_price, mark, l->instr.margin_rate});
    }
    return compute_figures(it->second.balance, it->second.day_closed_pl, marked);
}

// Order ids are indexes into orders_ shifted by kFirstOrderId, as place hands them out. Orders
// must therefore never be erased or reordered, not even once final. An id outside the range gives
// null.
const SimOrder* Book::find_order(int64_t id) const {
    const auto index = id - kFirstOrderId;
    if (index < 0 || index >= static_cast<int64_t>(orders_.size())) return nullptr;
    return &orders_[static_cast<size_t>(index)];
}

std::vector<SimLocate> Book::locates(std::string_view account) const {
    std::vector<SimLocate> out;
    for (const auto& l : locates_)
        if (l.account == account) out.push_back(l);
    return out;
}

// Relies on the same dense numbering as find_order, here from kFirstLocateId, so entries of
// locates_ must keep their places.
const SimLocate* Book::find_locate(int64_t id) const {
    const auto index = id - kFirstLocateId;
    if (index < 0 || index >= static_cast<int64_t>(locates_.size())) return nullptr;
    return &locates_[static_cast<size_t>(index)];
}

// Checks the request by itself: known account and instrument, quantity and limit price. Closing
// size and funds depend on what is held and are left to place. modify uses these checks as well.
std::optional<Refusal> Book::validate(const OrderRequest& r) const {
    if (!find_account(r.account)) return refuse(Refusal::Kind::NotFound, fmt::format("Unknown account {}", r.account));
    const auto* l = listing(r.symbol);
    if (!l) return refuse(Refusal::Kind::NotFound, fmt::format("Unknown instrument {}", r.symbol));
    // NaN compares false with everything, so the test against zero alone would not catch it.
    if (!std::isfinite(r.quantity) || r.quantity <= 0)
        return refuse(Refusal::Kind::Invalid, "Quantity must be a positive number");
    if (r.quantity > kMaxQuantity) return refuse(Refusal::Kind::Invalid, "Quantity is out of range");
    if (!on_grid(r.quantity, l->instr.quantity_increment))
        return refuse(Refusal::Kind::Invalid,
                      fmt::format("Quantity must be a multiple of {}", l->instr.quantity_increment));
    if (r.type == OrderType::Limit) {
        if (!r.limit_price || !std::isfinite(*r.limit_price) || *r.limit_price <= 0)
            return refuse(Refusal::Kind::Invalid, "A limit order needs a positive limit price");
        if (*r.limit_price > kMaxPrice) return refuse(Refusal::Kind::Invalid, "Limit price is out of range");
        // Measured in ticks: at scale 100 a limit of 10.25 is 1025 and passes, while 10.255 is
        // 1025.5 and is refused.
        if (!on_grid(*r.limit_price * static_cast<double>(l->scale), 1.0))
            return refuse(Refusal::Kind::Invalid,
                          fmt::format("Limit price must be a multiple of {}", 1.0 / static_cast<double>(l->scale)));
    }
    return std::nullopt;
}

// The price at which an order of this side would trade now: the ask for a buy, the bid for a sell.
double Book::touch(const Listing& l, Side side) const {
    const auto ticks = side == Side::Buy ? l.walk.ask_ticks() : l.walk.bid_ticks();
    return static_cast<double>(ticks) / static_cast<double>(l.scale);
}

SimPosition* Book::position(std::string_view account, std::string_view symbol) {
    for (auto& p : positions_)
        if (p.account == account && p.symbol == symbol) return &p;
    return nullptr;
}

const SimPosition* Book::position(std::string_view account, std::string_view symbol) const {
    return const_cast<Book*>(this)->position(account, symbol);
}

// Finds the long or the short position of a symbol, which a hedging account can hold side by side.
// position, by contrast, returns the first match of either sign and is used for filling accounts
// without hedging.
SimPosition* Book::side_position(std::string_view account, std::string_view symbol, bool long_side) {
    for (auto& p : positions_)
        if (p.account == account && p.symbol == symbol && (p.quantity > 0) == long_side) return &p;
    return nullptr;
}

// Adds up both sides: a long of 3 next to a short of 2 gives 1.
double Book::signed_position(std::string_view account, std::string_view symbol) const {
    double net = 0.0;
    for (const auto& p : positions_)
        if (p.account == account && p.symbol == symbol) net += p.quantity;
    return net;
}

bool Book::hedging(std::string_view account) const {
    const auto* account_setup = find_account(account);
    return account_setup && account_setup->hedging;
}

// In a hedging account a closing order may not exceed the position it closes, which lies on the
// opposite side: a closing sell of 5 against a long of 3 is refused, as is one with nothing held.
// Other accounts and effects pass without a check.
std::optional<Refusal> Book::closing_refusal(const OrderRequest& r) const {
    if (r.position_effect != "CLOSING" || !hedging(r.account)) return std::nullopt;
    const auto* held = const_cast<Book*>(this)->side_position(r.account, r.symbol, r.side == Side::Sell);
    const double size = held ? std::fabs(held->quantity) : 0.0;
    if (r.quantity <= size + kFlat) return std::nullopt;
    return refuse(Refusal::Kind::Invalid,
                  fmt::format("A closing {} of {} {} is more than the {} held", r.side == Side::Sell ? "sell" : "buy",
                              r.quantity, r.symbol, size));
}

// Asks margin only for the growth in net exposure. Going from long 10 to short 5 passes outright,
// while buying 100 from flat at 50 with a margin rate of 0.2 needs 1000 of available funds. It has
// to run before the order is filled, since it works from the remaining quantity.
bool Book::affordable(const SimOrder& order, double price) const {
    const double held = signed_position(order.account, order.symbol);
    const double after = held + (order.side == Side::Buy ? order.remaining() : -order.remaining());
    if (std::fabs(after) <= std::fabs(held) + kFlat) return true;  // reduces exposure
    const auto* l = listing(order.symbol);
    const double extra = (std::fabs(after) - std::fabs(held)) * price * l->instr.margin_rate;
    return extra <= figures(order.account).available_funds + 1e-9;
}

// Call this after changing a stored order: it raises the version and reports the account's orders
// as changed.
void Book::touch_order(SimOrder& order, int64_t now_ms) {
    ++order.version;
    order.modified_ms = now_ms;
    changes_.orders.insert(order.account);
}

// Books an execution of quantity at price on the positions and ledger first, then on the order
// itself. The quantity must be above zero, because the average price divides by the filled total.
// Callers pass no more than what remains.
void Book::fill(SimOrder& order, double quantity, double price, int64_t now_ms) {
    const double sign = order.side == Side::Buy ? 1.0 : -1.0;
    if (hedging(order.account)) {
        // A closing order reduces the other side's position; the rest opens
        // or adds to the order's own side, next to it.
        SimPosition* against = side_position(order.account, order.symbol, order.side == Side::Sell);
        const HedgedFill split = split_hedged_fill(order.position_effect == "CLOSING",
                                                   against ? std::fabs(against->quantity) : 0.0, quantity);
        if (split.closes > 0) book_fill(against, order, sign * split.closes, price, now_ms);
        // The position to open or add to is looked up only now: booking the closing part may have
        // erased an entry of positions_ and shifted the others, so a pointer fetched earlier could
        // be stale.
        if (split.opens > 0)
            book_fill(side_position(order.account, order.symbol, order.side == Side::Buy), order, sign * split.opens,
                      price, now_ms);
    } else {
        book_fill(position(order.account, order.symbol), order, sign * quantity, price, now_ms);
    }

    const double before = order.filled;
    // Average weighted by size: 10 filled at 100 and then 30 at 104 give (1000 + 3120) / 40 = 103.
    order.average_price = ((order.average_price.value_or(0.0) * before) + quantity * price) / (before + quantity);
    order.filled = before + quantity;
    order.last_fill_ms = now_ms;
    // Compared with kFlat rather than zero, since partial fills added up as doubles may miss the
    // full quantity by a rounding error.
    if (order.remaining() < kFlat) order.status = OrderStatus::Filled;
    touch_order(order, now_ms);
    changes_.positions.insert(order.account);
    changes_.figures.insert(order.account);
}

// Applies a signed fill, positive for a buy, to one position and credits the realised result to
// the ledger and the order. A null held means there is no position yet. Otherwise it must point
// into positions_, and callers must not use it afterwards, as the entry may be gone.
void Book::book_fill(SimPosition* held, SimOrder& order, double signed_quantity, double price,
                     int64_t now_ms) {
    const auto effect = apply_fill(held ? held->quantity : 0.0, held ? held->average_price : 0.0, signed_quantity, price);

    auto& ledger = ledgers_[order.account];
    ledger.balance += effect.realised;
    ledger.day_closed_pl += effect.realised;

    if (std::fabs(effect.quantity) < kFlat) {
        // Flat positions are removed, not kept at zero. The pointer difference turns held into the
        // index that erase needs.
        if (held) positions_.erase(positions_.begin() + (held - positions_.data()));
    } else if (held) {
        held->quantity = effect.quantity;
        held->average_price = effect.average_price;
        held->modified_ms = now_ms;
        // A reopened position keeps its record and code and only its opening time starts afresh.
        if (effect.reopened) held->opened_ms = now_ms;
    } else {
        SimPosition p;
        // Codes come from a counter that only goes up, so the code of a closed position is not
        // given to a later one.
        p.code = std::to_string(next_position_code_++);
        p.account = order.account;
        p.symbol = order.symbol;
        p.instrument_id = order.instrument_id;
        p.quantity = effect.quantity;
        p.average_price = effect.average_price;
        p.opened_ms = now_ms;
        p.modified_ms = now_ms;
        positions_.push_back(std::move(p));
    }

    order.closed += effect.closed;
    order.realised = round_money(order.realised + effect.realised);
}

// Dry run: places the order on a copy of the whole book and returns the account's figures
// afterwards, so neither this book nor its pending changes are affected. An order that would only
// rest leaves the figures as they were.
Outcome<Figures> Book::check(const OrderRequest& request, int64_t now_ms) const {
    if (auto refusal = validate(request)) return *refusal;
    Book trial = *this;
    const auto placed = trial.place(request, now_ms);
    if (!placed.ok()) return placed.refusal();
    const auto* order = trial.find_order(placed.value());
    // place reports success for an order it stored as rejected, so the status has to be looked at
    // as well.
    if (order->status == OrderStatus::Rejected) return refuse(Refusal::Kind::Invalid, order->reject_reason);
    return trial.figures(request.account);
}

// A malformed request or an oversized closing one is refused and leaves no trace. One that lacks
// funds is stored as a Rejected order, and its id is returned like that of an accepted order.
Outcome<int64_t> Book::place(const OrderRequest& r, int64_t now_ms) {
    if (auto refusal = validate(r)) return *refusal;
    if (auto refusal = closing_refusal(r)) return *refusal;
    const Listing& l = *listing(r.symbol);

    SimOrder o;
    o.id = kFirstOrderId + static_cast<int64_t>(orders_.size());
    o.account = r.account;
    o.symbol = l.instr.symbol;
    o.instrument_id = l.instr.id;
    o.side = r.side;
    o.type = r.type;
    o.tif = r.tif;
    o.quantity = r.quantity;
    if (r.type == OrderType::Limit) o.limit_price = r.limit_price;
    o.position_effect = r.position_effect;
    o.request_id = r.request_id;
    o.created_ms = now_ms;
    o.modified_ms = now_ms;

    const auto touch_ticks = r.side == Side::Buy ? l.walk.ask_ticks() : l.walk.bid_ticks();
    bool crosses = r.type == OrderType::Market;
    if (!crosses) {
        // Compared as whole ticks, so a limit equal to the touch counts as crossing: at scale 100
        // a buy limit of 10.25 is 1025 and crosses when the ask is 1025 or lower.
        const auto limit_ticks = std::llround(*r.limit_price * static_cast<double>(l.scale));
        crosses = r.side == Side::Buy ? touch_ticks <= limit_ticks : touch_ticks >= limit_ticks;
    }
    const double touch_price = touch(l, r.side);
    // Funds are checked at the price the order would trade at: the touch when it fills now, its
    // own limit when it is going to rest.
    const double reference = crosses ? touch_price : *o.limit_price;

    changes_.orders.insert(o.account);
    if (!affordable(o, reference)) {
        o.status = OrderStatus::Rejected;
        o.reject_reason = "Insufficient funds";
        orders_.push_back(std::move(o));
        return orders_.back().id;
    }
    orders_.push_back(std::move(o));
    // From here on work with the stored order, because o has been moved from and fill must update
    // the entry in orders_.
    SimOrder& stored = orders_.back();
    // A crossing order fills completely at the touch, as no depth is modelled. An
    // immediate-or-cancel order that does not cross ends here, and the others stay working for
    // match_resting.
    if (crosses)
        fill(stored, stored.quantity, touch_price, now_ms);
    else if (stored.tif == TimeInForce::Ioc)
        stored.status = OrderStatus::Cancelled;
    return stored.id;
}

// Finds an order that can still be changed. An order of another account gets the same answer as an
// unknown id, while a final one is a conflict.
Outcome<SimOrder*> Book::working_order(std::string_view account, int64_t order_id) {
    const auto* found = find_order(order_id);
    if (!found || found->account != account)
        return refuse(Refusal::Kind::NotFound, fmt::format("Unknown order {}", order_id));
    auto& order = orders_[static_cast<size_t>(order_id - kFirstOrderId)];
    if (order.is_final())
        return refuse(Refusal::Kind::Conflict, fmt::format("Order {} is already {}", order_id, to_string(order.status)));
    return &order;
}

// Ends only the unfilled rest; whatever was filled before stays in the position and the ledger.
Outcome<int64_t> Book::cancel(std::string_view account, int64_t order_id, int64_t now_ms) {
    const Outcome<SimOrder*> working = working_order(account, order_id);
    if (!working.ok()) return working.refusal();
    SimOrder& order = *working.value();
    order.status = OrderStatus::Cancelled;
    touch_order(order, now_ms);
    return order.id;
}

// Sets a new total quantity, not a new remainder, and for a limit order a new limit, which must be
// given even if unchanged. All refusals come before the first write, so a refused change leaves
// the order as it was.
Outcome<int64_t> Book::modify(std::string_view account, int64_t order_id, double quantity,
                              std::optional<double> limit_price, int64_t now_ms) {
    const Outcome<SimOrder*> working = working_order(account, order_id);
    if (!working.ok()) return working.refusal();
    SimOrder& order = *working.value();
    OrderRequest changed;
    changed.account = order.account;
    changed.symbol = order.symbol;
    changed.side = order.side;
    changed.type = order.type;
    changed.quantity = quantity;
    changed.limit_price = order.type == OrderType::Limit ? limit_price : std::nullopt;
    if (auto refusal = validate(changed)) return *refusal;
    // With 4 of 10 already filled, a new quantity of 4 is refused, while 6 leaves 2 working.
    if (quantity <= order.filled + kFlat)
        return refuse(Refusal::Kind::Invalid, fmt::format("Quantity must be above the {} already filled", order.filled));
    order.quantity = quantity;
    if (order.type == OrderType::Limit) order.limit_price = limit_price;
    touch_order(order, now_ms);

    const Listing& l = *listing(order.symbol);
    if (order.type == OrderType::Limit) {
        const auto limit_ticks = std::llround(*order.limit_price * static_cast<double>(l.scale));
        const auto touch_ticks = order.side == Side::Buy ? l.walk.ask_ticks() : l.walk.bid_ticks();
        const bool crosses = order.side == Side::Buy ? touch_ticks <= limit_ticks : touch_ticks >= limit_ticks;
        // A limit moved through the market trades at the touch, as a new order would. The fill
        // raises the version a second time.
        if (crosses) fill(order, order.remaining(), touch(l, order.side), now_ms);
    }
    return order.id;
}

// Fills a working limit order at its own limit wherever the market stands. The quantity is capped
// at what remains, and a smaller one leaves the order working. Returns false for an unknown,
// foreign or final order, or one without a limit.
bool Book::fill_at_limit(std::string_view account, int64_t order_id, double quantity, int64_t now_ms) {
    const auto* found = find_order(order_id);
    if (!found || found->account != account || found->is_final() || !found->limit_price) return false;
    auto& order = orders_[static_cast<size_t>(order_id - kFirstOrderId)];
    fill(order, std::min(quantity, order.remaining()), *order.limit_price, now_ms);
    return true;
}

// Closes a position with a market order of its full size on the opposite side, so the outcome is
// that of place, including an id for a rejected order.
Outcome<int64_t> Book::close_position(std::string_view account, std::string_view code_or_symbol,
                                      const std::string& request_id, int64_t now_ms) {
    const SimPosition* held = nullptr;
    // The last match wins. A symbol can match both sides in a hedging account, where the position
    // code names just one.
    for (const auto& p : positions_)
        if (p.account == account && (p.code == code_or_symbol || p.symbol == code_or_symbol)) held = &p;
    if (!held) return refuse(Refusal::Kind::NotFound, fmt::format("No open position {}", code_or_symbol));
    OrderRequest r;
    // Copied out of held, because filling the order may erase the position it points to.
    r.account = held->account;
    r.symbol = held->symbol;
    r.side = held->quantity > 0 ? Side::Sell : Side::Buy;
    r.type = OrderType::Market;
    r.quantity = std::fabs(held->quantity);
    r.tif = TimeInForce::Day;
    r.position_effect = "CLOSING";
    r.request_id = request_id;
    return place(r, now_ms);
}

// Positions are valued at the mid, so a price move also changes the figures of the accounts
// holding the symbol.
void Book::mark_moved(const Listing& l) {
    changes_.quotes.insert(l.instr.symbol);
    for (const auto& p : positions_)
        if (p.symbol == l.instr.symbol) changes_.figures.insert(p.account);
}

// Walks the orders in the sequence they were placed, so older ones fill first. fill changes
// positions and ledgers but adds no orders, which keeps this loop valid.
void Book::match_resting(const Listing& l, int64_t now_ms) {
    for (auto& o : orders_) {
        if (o.is_final() || o.type != OrderType::Limit || o.symbol != l.instr.symbol) continue;
        const auto limit_ticks = std::llround(*o.limit_price * static_cast<double>(l.scale));
        // A buy limit of 1025 ticks fills once the ask is down to 1025 or below; with the ask at
        // 1020 it still pays 1025.
        const bool crossed = o.side == Side::Buy ? l.walk.ask_ticks() <= limit_ticks : l.walk.bid_ticks() >= limit_ticks;
        // A resting order is the better price already in the book: it fills at its limit.
        if (crossed) fill(o, o.remaining(), *o.limit_price, now_ms);
    }
}

// Advances the market by one move. Each listing gets its new price before its resting orders are
// matched, so they see the current touch, while listings further on still show their previous
// prices.
void Book::step(int64_t now_ms) {
    for (auto& l : listings_) {
        const auto s = l.walk.step();
        l.time_ms = now_ms;
        // Not every move brings a trade; without one the last price stays. Trades are appended one
        // by one, whereas quotes and figures only record which symbols and accounts changed.
        if (s.trade_ticks) {
            l.last_ticks = s.trade_ticks;
            changes_.trades.push_back({l.instr.symbol,
                                       static_cast<double>(*s.trade_ticks) / static_cast<double>(l.scale),
                                       s.trade_size, s.trade_direction, now_ms});
        }
        mark_moved(l);
        match_resting(l, now_ms);
    }
    step_locates(now_ms);
}

// Puts one instrument at a chosen price, rounded to the nearest tick, and matches its resting
// orders at once. It records no trade and leaves the other listings alone. False means the symbol
// is unknown.
bool Book::set_mid(std::string_view symbol, double mid, int64_t now_ms) {
    auto* l = listing(symbol);
    if (!l) return false;
    l->walk.set_mid(std::llround(mid * static_cast<double>(l->scale)));
    l->time_ms = now_ms;
    mark_moved(*l);
    match_resting(*l, now_ms);
    return true;
}

// Hands over everything gathered since the last call and starts an empty batch, so each change is
// delivered once.
BookChanges Book::take_changes() {
    return std::exchange(changes_, BookChanges{});
}

}  // namespace tavrik::sim
