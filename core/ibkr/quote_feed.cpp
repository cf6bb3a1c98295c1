/*
 * Keeps one TWS market-data request per wanted symbol and turns what the requests deliver into
 * events. follow() sets the wanted symbols, cancelling and starting requests to match; pump()
 * reads them and hands each message to deliver(), which sends it or, when a request ends, may mark
 * its symbol as lost or unknown. request_lost_again() restarts the lost ones, and
 * describe_followed() fetches the order tick that takes precedence over the market data's. They
 * share their maps and sets under one mutex, released while waiting for a tick or for contract
 * details.
 */
#include "core/ibkr/quote_feed.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/lookup_mapping.h"
#include "core/ibkr/quote_mapping.h"

namespace tavrik::ibkr {

namespace {
// Connectivity between TWS and IB restored, data lost.
constexpr int kDataLost = 1101;
// No security definition has been found for the request.
constexpr int kUnknownContract = 200;

// What the followed stock trades in: TWS's minimum tick for it, and whole
// shares, the only size the API places for a stock (fractional sizes are
// refused with error 10243).
Instrument stock_steps(const std::string& symbol, const tws::TickReqParams& params) {
    Instrument instrument;
    instrument.symbol = symbol;
    instrument.type = "Stock";
    // A tick of zero or less is no tick: priceIncrement keeps its default.
    if (params.min_tick > 0) instrument.priceIncrement = params.min_tick;
    instrument.quantityIncrement = 1.0;
    return instrument;
}
}  // namespace

QuoteFeed::QuoteFeed(std::int32_t market_data_type, size_t max_lines)
    : market_data_type_(market_data_type), max_lines_(max_lines) {}

// Reduces the list to distinct, non-empty symbols up to the limit, drops the requests no longer
// wanted, then starts the missing ones. With max_lines_ at 2, the list A, A, B, C becomes A, B.
Status QuoteFeed::follow(tws::Client& client, const std::vector<std::string>& symbols) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> wanted;
    for (const std::string& symbol : symbols) {
        if (wanted.size() >= max_lines_) break;
        if (!symbol.empty() && std::find(wanted.begin(), wanted.end(), symbol) == wanted.end()) wanted.push_back(symbol);
    }
    if (symbols.size() > wanted.size() && wanted.size() == max_lines_) {
        debug_line("[ibkr] {} symbols over the {} market data lines get no quotes", symbols.size() - wanted.size(), max_lines_);
    }
    // Cancelled under the lock: the quote thread checks `live` under the
    // same lock before it sends, so nothing of them gets through.
    for (auto it = running_.begin(); it != running_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
            ++it;
            continue;
        }
        // pump() may hold its own pointer to this request and still read a message from it after
        // the erase; the cleared flag makes deliver() drop that message.
        it->second->live = false;
        it->second->data.cancel();
        it = running_.erase(it);
    }
    // A symbol that left the list loses its lost or unknown mark, so listing it again later makes
    // a new request.
    for (std::set<std::string>* forgotten : {&lost_, &unknown_}) {
        for (auto it = forgotten->begin(); it != forgotten->end();) {
            it = std::find(wanted.begin(), wanted.end(), *it) == wanted.end() ? forgotten->erase(it) : std::next(it);
        }
    }
    followed_ = wanted;
    Status status;
    for (const std::string& symbol : wanted) {
        // A lost symbol is left to request_lost_again(); starting it here as well would be a
        // second path to the same request.
        if (running_.count(symbol) || lost_.count(symbol) || unknown_.count(symbol)) continue;
        // One symbol's failure does not keep the others from starting; the first failure is the
        // one returned.
        if (Status started = start(client, symbol); !started && status) status = started;
    }
    return status;
}

bool QuoteFeed::describe_followed(tws::Client& client, const EventSender& events, std::chrono::milliseconds wait) {
    std::vector<std::string> asked;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& symbol : followed_) {
            // Marked as asked before the answer is in: a symbol whose details fail or give no tick
            // is not asked again, and keeps taking its tick from the market data.
            if (!unknown_.count(symbol) && described_.insert(symbol).second) asked.push_back(symbol);
        }
    }
    // Asked outside the lock: follow() never waits for TWS's answer.
    for (const std::string& symbol : asked) {
        auto details = client.contract_details(tws::stock_contract(symbol), wait);
        if (!details || details->empty() || details->front().min_tick <= 0) {
            debug_line("[ibkr] no order tick for {}: {}", symbol, details ? "none given" : details.error().message);
            continue;
        }
        Instrument instrument = instrument_from_details(details->front());
        instrument.symbol = symbol;
        instrument.quantityIncrement = 1.0;  // the API places whole shares only
        // The tick is marked as known and sent under the lock deliver() runs under, so a
        // tickReqParams message handled later cannot replace it.
        std::lock_guard lock(mutex_);
        order_tick_known_.insert(symbol);
        if (!events.send(events::Instruments{{std::move(instrument)}})) return false;
    }
    return true;
}

Status QuoteFeed::request_lost_again(tws::Client& client) {
    std::lock_guard lock(mutex_);
    Status status;
    // Takes the whole set and leaves it empty. A symbol whose start fails is not put back; the
    // next follow() that lists it tries again.
    for (const std::string& symbol : std::exchange(lost_, {})) {
        if (running_.count(symbol)) continue;
        if (Status started = start(client, symbol); !started && status) status = started;
    }
    return status;
}

Status QuoteFeed::start(tws::Client& client, const std::string& symbol) {
    // The type has to be set before the first request. The flag is raised only on success, so a
    // failed attempt is repeated with the next symbol and no request goes out before it.
    if (!type_sent_) {
        if (auto sent = client.set_market_data_type(market_data_type_); !sent) {
            return Error::broker(fmt::format("Quotes for {} not requested: {}", symbol, sent.error().message));
        }
        type_sent_ = true;
    }
    auto data = client.market_data(tws::stock_contract(symbol));
    if (!data) return Error::broker(fmt::format("Quotes for {} not requested: {}", symbol, data.error().message));
    running_[symbol] = std::make_shared<Request>(Request{symbol, std::move(*data), std::nullopt, true});
    debug_line("[ibkr] quotes of {} requested", symbol);
    started_.notify_all();
    return {};
}

// The type flag and the contract details already asked for outlive this call, so a later follow()
// does not repeat them.
void QuoteFeed::stop() {
    std::lock_guard lock(mutex_);
    for (auto& [symbol, request] : running_) {
        request->live = false;
        request->data.cancel();
    }
    running_.clear();
    followed_.clear();
    lost_.clear();
    unknown_.clear();
    started_.notify_all();
}

std::vector<std::string> QuoteFeed::running_symbols() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Walks followed_ because running_ is a map sorted by symbol, not by the order followed.
    for (const std::string& symbol : followed_) {
        if (running_.count(symbol)) out.push_back(symbol);
    }
    return out;
}

std::string QuoteFeed::running_symbol() const {
    const std::vector<std::string> running = running_symbols();
    return running.empty() ? std::string() : running.front();
}

bool QuoteFeed::pump(const EventSender& events, std::chrono::milliseconds wait) {
    std::vector<std::shared_ptr<Request>> requests;
    {
        std::unique_lock lock(mutex_);
        if (running_.empty()) {
            // Sleeps until start() signals a request or the wait is over. Either way nothing is
            // read in this call; the next one picks the request up.
            started_.wait_for(lock, wait, [&] { return !running_.empty(); });
            return true;
        }
        requests.reserve(running_.size());
        // The copied pointers keep each request alive while it is read without the lock, even if
        // follow() or stop() erases it meanwhile.
        for (const auto& [symbol, request] : running_) requests.push_back(request);
    }
    // Read outside the lock, so that follow() never waits for a tick: every
    // request is polled, and when none had anything one of them (in turn) is
    // waited on for a short while.
    bool any = false;
    for (const std::shared_ptr<Request>& request : requests) {
        // At most 64 messages per request and round, so one busy symbol cannot hold up the others.
        for (int burst = 0; burst < 64; ++burst) {
            tws::Next<tws::MarketData> next = request->data.try_next();
            if (next.is_nothing_yet()) break;
            any = true;
            std::lock_guard lock(mutex_);
            if (!deliver(events, request, next)) return false;
            if (!next.is_record()) break;
        }
    }
    if (any) return true;
    // With several requests the wait is cut to 10 ms, so a tick on another one is soon polled; a
    // single request gets the full wait. With three requests and next_poll_ at 4, the one at index
    // 1 is waited on.
    const std::shared_ptr<Request>& waited = requests[next_poll_++ % requests.size()];
    const auto slice = std::min(wait, std::chrono::milliseconds(requests.size() > 1 ? 10 : wait.count()));
    tws::Next<tws::MarketData> next = waited->data.next(slice);
    if (next.is_nothing_yet()) return true;
    std::lock_guard lock(mutex_);
    return deliver(events, waited, next);
}

bool QuoteFeed::deliver(const EventSender& events, const std::shared_ptr<Request>& request,
                        tws::Next<tws::MarketData>& next) {
    if (!request->live) return true;  // cancelled meanwhile: dropped
    if (next.is_record()) {
        if (const auto* params = std::get_if<tws::TickReqParams>(&next.value())) {
            if (order_tick_known_.count(request->symbol)) return true;
            return events.send(events::Instruments{{stock_steps(request->symbol, *params)}});
        }
        auto quote = quote_from_market_data(request->symbol, next.value(), request->data_type);
        return !quote || events.send(events::PriceUpdate{std::move(*quote)});
    }
    request->live = false;
    const auto it = running_.find(request->symbol);
    // The symbol may have been dropped and followed again since this message was read; the entry
    // is erased only if it is still this request, not its successor.
    if (it != running_.end() && it->second == request) running_.erase(it);
    if (next.is_ended()) return true;
    // TWS dropped every request after losing its link to IB: asked for again.
    if (next.error().tws_code == kDataLost) {
        always_line("[ibkr] quotes of {} lost by TWS; requesting them again", request->symbol);
        lost_.insert(request->symbol);
        return true;
    }
    // A lost session is the stream's news (the channel closes), not the quotes'.
    if (next.error().code != tws::ErrorCode::Rejected) {
        debug_line("[ibkr] quotes of {} ended: {}", request->symbol, next.error().message);
        return true;
    }
    const std::string text = fmt::format("Quotes for {} stopped: {}", request->symbol, next.error().message);
    always_line("[ibkr] {}", text);
    std::optional<std::string> unknown;
    if (next.error().tws_code == kUnknownContract) {
        unknown = request->symbol;
        // Keeps follow() and describe_followed() from asking for this symbol again while it stays
        // listed.
        unknown_.insert(request->symbol);
    }
    return events.send(events::Notice{text, std::move(unknown)});
}

}  // namespace tavrik::ibkr
