// A symbol DXtrade does not know: tavrik-sim's market-data subscription
// answers with the symbols the session follows, and the adapter tells the
// front-end once, by a Notice naming the symbol, and asks for it no more.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/credentials.h"
#include "core/dxtrade/connect.h"
#include "core/dxtrade/quote_notices.h"
#include "sim/dxtrade/server.h"
#include "tests/support/private_keyring.h"

namespace tavrik::dxtrade {
namespace {

using namespace std::chrono_literals;

// Follows unknown quote symbols through three layers: the function that compares the asked symbols
// with the server's answer, the box that keeps notices until they are taken, and a whole session
// against a simulated server. In the session tests SetUp connects and starts the event stream,
// read_until collects events up to the one a test waits for, and the server's request log shows
// which symbols were really sent. The box remembers a symbol after its notice is taken, and the
// last test relies on the same memory across two subscriptions.
TEST(UnknownQuoteSymbols, AreTheAskedOnesTheAnswerDoesNotList) {
    struct Case {
        const char* answer;
        // An empty list means that the asked symbols are all known; nullopt means that the answer
        // could not be judged, so nothing may be concluded from it.
        std::optional<std::vector<std::string>> unknown;
    };
    // ZZZZ is asked for twice but expected once, and the result keeps the order of asking: an
    // empty answer gives AAPL, ZZZZ, MSFT. A symbol in the answer that was not asked for, such as
    // TSLA, is ignored.
    const std::vector<std::string> asked{"AAPL", "ZZZZ", "MSFT", "ZZZZ"};
    for (const Case& c : {
             Case{R"({"symbols":["AAPL","MSFT","TSLA"]})", std::vector<std::string>{"ZZZZ"}},
             Case{R"({"symbols":["AAPL","MSFT","ZZZZ"]})", std::vector<std::string>{}},
             Case{R"({"symbols":[]})", std::vector<std::string>{"AAPL", "ZZZZ", "MSFT"}},
             Case{R"({"status":"ok"})", std::nullopt},
             Case{R"({"symbols":"AAPL"})", std::nullopt},
             Case{R"({"symbols":["AAPL",7]})", std::nullopt},
             Case{"not json", std::nullopt},
             // The same key twice: which list holds is not known.
             Case{R"({"symbols":["AAPL"],"symbols":["AAPL","MSFT","ZZZZ"]})", std::nullopt},
         }) {
        EXPECT_EQ(unknown_quote_symbols(asked, c.answer), c.unknown) << c.answer;
    }
}

TEST(QuoteNoticesBox, TellsEachUnknownSymbolOnce) {
    QuoteNotices notices;
    notices.unknown("ZZZZ");
    notices.unknown("ZZZZ");
    notices.unknown("QQQQ");
    // Three calls leave two notices, in the order in which the symbols were first reported.
    const auto told = notices.take();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].unknown_symbol, "ZZZZ");
    EXPECT_EQ(told[1].unknown_symbol, "QQQQ");
    EXPECT_TRUE(notices.take().empty());
    // Taking the notices empties the box but not its memory of symbols, so reporting ZZZZ again
    // adds nothing.
    notices.unknown("ZZZZ");
    EXPECT_TRUE(notices.take().empty());
    EXPECT_TRUE(notices.is_unknown("ZZZZ"));
    EXPECT_FALSE(notices.is_unknown("AAPL"));
}

class UnknownSymbolAgainstSim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!::tavrik::testing::clear_private_keyring()) GTEST_SKIP() << "no private key ring available";
        // connect() is given no login, so the credentials are stored first, after the key ring has
        // been cleared.
        ASSERT_TRUE(save_credentials("demo", "demo").ok());
        sim::DxTradeServerOptions options;
        options.quote_interval = 0ms;
        options.seed_activity = false;
        server_ = std::make_unique<sim::DxTradeServer>(options);
        ASSERT_TRUE(server_->start(0)) << server_->last_error();
        Config config;
        config.broker.base_url = server_->base_url();
        // Short push timeouts and settling time keep the connect and the stream's reads from
        // slowing the tests down.
        ConnectOptions quick;
        quick.push.sync_read_timeout = 50ms;
        quick.push.second_phase = 100ms;
        quick.push.stream_read_timeout = 50ms;
        quick.switch_settle = 10ms;
        Result<BrokerSession> session = connect(config, quick);
        ASSERT_TRUE(session.ok()) << session.error().display();
        handle_ = session->handle;
        Result<StreamStart> started = session->streamer->start();
        ASSERT_TRUE(started.ok());
        // No test joins the stream thread, so it is detached; the events reach the tests through
        // the receiver alone.
        started->thread.detach();
        events_.emplace(std::move(started->events));
    }

    void TearDown() override {
        events_.reset();
        handle_.reset();
        if (server_) server_->stop();
    }

    // Every event until `done` says so (or the generous limit passes).
    std::vector<BrokerEvent> read_until(const std::function<bool(const BrokerEvent&)>& done) {
        std::vector<BrokerEvent> seen;
        const auto limit = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < limit) {
            std::optional<BrokerEvent> event;
            // A closed channel returns what was collected so far.
            if (events_->recv_for(event, 50ms) == RecvStatus::Closed) break;
            if (!event) continue;
            seen.push_back(*event);
            // The accepted event is the last one in the list. After a timeout or a closed channel
            // the last one may be anything, or the list empty, so callers must check.
            if (done(seen.back())) break;
        }
        return seen;
    }

    std::vector<std::string> market_data_bodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : server_->requests()) {
            // Only the subscription requests count here; their bodies stay in the order of the
            // server's log.
            if (request.method == "PUT" && request.path() == "/api/marketdata") bodies.push_back(request.body);
        }
        return bodies;
    }

    std::unique_ptr<sim::DxTradeServer> server_;
    std::shared_ptr<BrokerHandle> handle_;
    std::optional<EventReceiver> events_;
};

TEST_F(UnknownSymbolAgainstSim, IsToldOnceByANoticeNamingItAndNotAskedForAgain) {
    ASSERT_TRUE(handle_->subscribe_quotes({"AAPL", "ZZZZ"}).ok());
    const auto seen = read_until([](const BrokerEvent& e) { return std::holds_alternative<events::Notice>(e); });
    ASSERT_FALSE(seen.empty());
    // get_if rather than get, because after a timeout the last event may be of another type.
    const auto* notice = std::get_if<events::Notice>(&seen.back());
    ASSERT_TRUE(notice) << "no notice";
    EXPECT_EQ(notice->unknown_symbol, "ZZZZ");
    EXPECT_NE(notice->text.find("ZZZZ"), std::string::npos) << notice->text;

    // Asked again (another selection, say): the known symbol goes, the
    // unknown one does not, and nothing more is told of it.
    ASSERT_TRUE(handle_->subscribe_quotes({"ZZZZ", "MSFT"}).ok());
    // The MSFT quote marks the end of the stretch in which a second notice would show up.
    const auto later = read_until([](const BrokerEvent& e) {
        const auto* update = std::get_if<events::PriceUpdate>(&e);
        return update && update->quote.symbol == "MSFT";
    });
    for (const BrokerEvent& e : later) EXPECT_FALSE(std::holds_alternative<events::Notice>(e));
    const auto bodies = market_data_bodies();
    // Guards the index size() - 2 below. The last body belongs to the second subscription, which
    // must leave ZZZZ out, and the one before it still names it.
    ASSERT_GE(bodies.size(), 2u);
    EXPECT_NE(bodies[bodies.size() - 2].find("ZZZZ"), std::string::npos);
    EXPECT_EQ(bodies.back().find("ZZZZ"), std::string::npos) << bodies.back();
}

}  // namespace
}  // namespace tavrik::dxtrade
