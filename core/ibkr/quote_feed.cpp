#include "core/ibkr/quote_feed.h"

#include <utility>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/quote_mapping.h"

namespace tavrik::ibkr {

namespace {
// Connectivity between TWS and IB restored, data lost.
constexpr int kDataLost = 1101;

// What the followed stock trades in: TWS's minimum tick for it, and whole
// shares, the only size the API places for a stock (fractional sizes are
// refused with error 10243).
Instrument stock_steps(const std::string& symbol, const tws::TickReqParams& params) {
    Instrument instrument;
    instrument.symbol = symbol;
    instrument.type = "Stock";
    if (params.min_tick > 0) instrument.priceIncrement = params.min_tick;
    instrument.quantityIncrement = 1.0;
    return instrument;
}
}  // namespace

QuoteFeed::QuoteFeed(std::int32_t market_data_type) : market_data_type_(market_data_type) {}

Status QuoteFeed::follow(tws::Client& client, const std::string& symbol) {
    std::lock_guard lock(mutex_);
    lost_.reset();
    if (running_ && running_->symbol == symbol) return {};
    if (running_) {
        // Cancelled under the lock: the quote thread checks the generation
        // under the same lock before it sends, so nothing of it gets through.
        running_->data.cancel();
        running_.reset();
        ++generation_;
    }
    return start(client, symbol);
}

Status QuoteFeed::request_lost_again(tws::Client& client) {
    std::lock_guard lock(mutex_);
    // Nothing lost, or the trader has moved on to another symbol meanwhile.
    if (!lost_ || running_) return {};
    const std::string symbol = *std::exchange(lost_, std::nullopt);
    return start(client, symbol);
}

Status QuoteFeed::start(tws::Client& client, const std::string& symbol) {
    if (!type_sent_) {
        if (auto sent = client.set_market_data_type(market_data_type_); !sent) {
            return Error::config(fmt::format("Quotes for {} not requested: {}", symbol, sent.error().message));
        }
        type_sent_ = true;
    }
    auto data = client.market_data(tws::stock_contract(symbol));
    if (!data) return Error::config(fmt::format("Quotes for {} not requested: {}", symbol, data.error().message));
    running_ = std::make_shared<Request>(Request{symbol, std::move(*data), std::nullopt});
    ++generation_;
    debug_line("[ibkr] quotes of {} requested", symbol);
    started_.notify_all();
    return {};
}

void QuoteFeed::stop() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_->data.cancel();
    running_.reset();
    ++generation_;
    started_.notify_all();
}

std::string QuoteFeed::running_symbol() const {
    std::lock_guard lock(mutex_);
    return running_ ? running_->symbol : std::string();
}

bool QuoteFeed::pump(const EventSender& events, std::chrono::milliseconds wait) {
    std::shared_ptr<Request> request;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(mutex_);
        if (!running_) {
            started_.wait_for(lock, wait, [&] { return running_ != nullptr; });
            return true;
        }
        request = running_;
        generation = generation_;
    }
    // Read outside the lock, so that follow() never waits for a tick.
    tws::Next<tws::MarketData> next = request->data.next(wait);
    if (next.is_nothing_yet()) return true;

    std::lock_guard lock(mutex_);
    if (generation != generation_) return true;  // cancelled meanwhile: dropped
    if (next.is_record()) {
        if (const auto* params = std::get_if<tws::TickReqParams>(&next.value())) {
            return events.send(events::Instruments{{stock_steps(request->symbol, *params)}});
        }
        auto quote = quote_from_market_data(request->symbol, next.value(), request->data_type);
        return !quote || events.send(events::PriceUpdate{std::move(*quote)});
    }
    running_.reset();
    ++generation_;
    if (next.is_ended()) return true;
    // TWS dropped every request after losing its link to IB: asked for again.
    if (next.error().tws_code == kDataLost) {
        always_line("[ibkr] quotes of {} lost by TWS; requesting them again", request->symbol);
        lost_ = request->symbol;
        return true;
    }
    // A lost session is the stream's news (the channel closes), not the quotes'.
    if (next.error().code != tws::ErrorCode::Rejected) {
        debug_line("[ibkr] quotes of {} ended: {}", request->symbol, next.error().message);
        return true;
    }
    const std::string text = fmt::format("Quotes for {} stopped: {}", request->symbol, next.error().message);
    always_line("[ibkr] {}", text);
    return events.send(events::Notice{text});
}

}  // namespace tavrik::ibkr
