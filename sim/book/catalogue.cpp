/*
 * Builds the simulator's fixed starting world and then trades in it a little. default_setup fills
 * a BookSetup from constants, with only the seed coming from the caller. Once a Book is made from
 * it, seed_activity sends orders through the ordinary place(). Those orders name accounts and
 * symbols of default_setup, so the book must hold them.
 */
#include "sim/book/catalogue.h"

namespace tavrik::sim {

namespace {

InstrumentSpec stock(int64_t id, const char* symbol, const char* description, const char* exchange, double price,
                     double previous_close) {
    InstrumentSpec s;
    s.previous_close = previous_close;
    s.id = id;
    s.symbol = symbol;
    s.description = description;
    s.exchange = exchange;
    s.start_price = price;
    return s;
}

void place(Book& book, const char* account, const char* symbol, Side side, OrderType type, double quantity,
           std::optional<double> limit, int64_t now_ms) {
    OrderRequest r;
    r.account = account;
    r.symbol = symbol;
    r.side = side;
    r.type = type;
    r.quantity = quantity;
    r.limit_price = limit;
    r.tif = type == OrderType::Limit ? TimeInForce::Gtc : TimeInForce::Day;
    r.request_id = "seed";
    (void)book.place(r, now_ms);
}

}  // namespace

BookSetup default_setup(uint64_t seed) {
    BookSetup setup;
    setup.seed = seed;
    setup.accounts = {
        {kPaperAccount, "DX1001", true, "USD", 100000.0},
        {kSecondPaperAccount, "DX1002", true, "USD", 25000.0},
        {kLiveAccount, "DX2001", false, "USD", 5000.0},
    };
    // Each opens a little away from its previous close, so the day's change
    // is not zero from the first quote.
    auto etf = stock(1005, "SPY", "SPDR S&P 500 ETF Trust", "ARCA", 512.30, 509.80);
    // stock() leaves the type at its STOCK default, so the fund is built apart and retagged before
    // it is copied into the list.
    etf.type = "ETF";
    setup.instruments = {
        stock(1001, "AAPL", "Apple Inc.", "NASDAQ", 189.50, 187.60),
        stock(1002, "MSFT", "Microsoft Corp.", "NASDAQ", 415.20, 418.90),
        stock(1003, "NVDA", "NVIDIA Corp.", "NASDAQ", 875.40, 861.25),
        stock(1004, "TSLA", "Tesla Inc.", "NASDAQ", 178.90, 181.40),
        etf,
        stock(1006, "GME", "GameStop Corp.", "NYSE", 14.85, 14.20),
        stock(1007, "AMZN", "Amazon.com Inc.", "NASDAQ", 182.75, 181.10),
    };
    setup.locate_providers = {"LOCATE-A", "LOCATE-B"};
    return setup;
}

// The closing take_changes() empties the pending changes, including any gathered before this call,
// so the next take reports only what happens afterwards.
void seed_activity(Book& book, int64_t now_ms) {
    place(book, kPaperAccount, "AAPL", Side::Buy, OrderType::Market, 100, std::nullopt, now_ms);
    place(book, kPaperAccount, "MSFT", Side::Sell, OrderType::Market, 20, std::nullopt, now_ms);
    // At 800.00 against a start price of 875.40 this buy does not cross, so it rests instead of
    // opening a position.
    place(book, kPaperAccount, "NVDA", Side::Buy, OrderType::Limit, 10, 800.00, now_ms);
    place(book, kSecondPaperAccount, "SPY", Side::Buy, OrderType::Market, 10, std::nullopt, now_ms);
    place(book, kLiveAccount, "TSLA", Side::Buy, OrderType::Market, 5, std::nullopt, now_ms);
    (void)book.take_changes();
}

}  // namespace tavrik::sim
