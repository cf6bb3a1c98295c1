// Folding broker events into the application state.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/debug_repr.h"
#include "core/state.h"

namespace tavrik {
namespace {

// Only the id is filled in. The tests tell accounts apart by it, and the other fields keep their
// defaults.
Account account(const std::string& id) {
    Account a;
    a.id = id;
    return a;
}

// Fills the first five members of PriceQuote in their declared order, so reordering them there
// would change what the tests send. The feed and previousClose members are not set here; the merge
// test assigns them by hand where an update is meant to carry them.
PriceQuote quote(const std::string& symbol, std::optional<double> bid, std::optional<double> ask = std::nullopt,
                 std::optional<double> last = std::nullopt, std::optional<int64_t> time = std::nullopt) {
    return PriceQuote{symbol, bid, ask, last, time};
}

ShortLocateRequest locate(const std::string& id, const std::string& symbol,
                          ShortLocateStatus status = ShortLocateStatus::Pending) {
    ShortLocateRequest r;
    r.id = id;
    r.symbol = symbol;
    r.status = status;
    return r;
}

// positionKey is assigned only when an instrument id is given. Without one it keeps its default,
// which is the case the "no-key" position exercises.
Position position(const std::string& uid, std::optional<std::string> instrument_id = std::nullopt,
                  std::optional<std::string> symbol = std::nullopt) {
    Position p;
    p.uid = uid;
    if (instrument_id) p.positionKey = PositionKey{instrument_id, std::nullopt};
    p.symbol = std::move(symbol);
    return p;
}

Order order(const std::string& id) {
    Order o;
    o.orderId = id;
    return o;
}

// Both id and symbol may be absent, because the state has to cope with instruments that lack
// either: they take part in the one-record-per-symbol rule and in the symbol lookup by id.
Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                      std::optional<std::string> description = std::nullopt) {
    Instrument i;
    i.id = std::move(id);
    i.symbol = std::move(symbol);
    i.description = std::move(description);
    return i;
}

// With one figure set and the rest at their defaults, comparing whole AccountMetrics values
// amounts to comparing the equity, and also shows that no other figure slipped in.
AccountMetrics equity(double value) {
    AccountMetrics m;
    m.equity = value;
    return m;
}

// Reduces positions to their uids in order, so one comparison checks both which ones are there and
// how they are arranged. A missing uid shows up as "?".
std::vector<std::string> uids(const std::vector<Position>& positions) {
    std::vector<std::string> out;
    for (const auto& p : positions) out.push_back(p.uid.value_or("?"));
    return out;
}

std::vector<std::string> order_ids(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) out.push_back(o.orderId.value_or("?"));
    return out;
}

// A state whose current account is `id`, among A and B.
AppState state_with_current(const std::string& id) {
    // Goes through the Accounts event instead of setting fields, so the result is what a real
    // start would leave: both accounts listed, one current, no positions, orders or metrics. The
    // id should be A or B to agree with the list.
    AppState state;
    state.apply(events::Accounts{{account("A"), account("B")}, account(id)});
    return state;
}

TEST(AppState, DataBeforeAnyAccountIsBufferedThenReleasedForTheCurrentOne) {
    AppState state;
    state.apply(events::Instruments{{instrument("42", "AAPL")}});
    // The three positions differ in how they can get a symbol: p1 only through instrument 42, p2
    // not at all as it has no key, and p3 carries its own although instrument 7 is not known.
    state.apply(events::Positions{"A", {position("p1", "42"), position("p2"), position("p3", "7", "MSFT")}});
    state.apply(events::Positions{"B", {position("b1")}});
    state.apply(events::Orders{"A", {order("o1")}});
    state.apply(events::Orders{"A", {order("o2"), order("o3")}});  // replaces the earlier list
    state.apply(events::Orders{"B", {order("b1")}});
    // Nothing is shown while no account is current. The 2 below counts accounts with a buffer, A
    // and B, not the four positions inside them.
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.orders.empty());
    EXPECT_EQ(state.pendingPositions.size(), 2u);

    // Moving from no current account to A releases A's buffers into the visible lists.
    state.apply(events::Accounts{{account("A"), account("B")}, account("A")});

    EXPECT_EQ(state.current_account_id(), "A");
    EXPECT_EQ(uids(state.positions), (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(state.positions[0].symbol, "AAPL");  // filled in from the instruments
    EXPECT_EQ(state.positions[2].symbol, "MSFT");
    EXPECT_EQ(order_ids(state.orders), (std::vector<std::string>{"o2", "o3"}));
    // B's buffers are gone with the same event.
    EXPECT_TRUE(state.pendingPositions.empty());
    EXPECT_TRUE(state.pendingOrders.empty());

    // B's early position and order were discarded when A became current, so switching to B shows
    // empty lists until the broker reports for B again.
    state.apply(events::AccountSwitched{"B"});
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.orders.empty());
}

// An account list that names no current account still ends the buffering: the position held for A
// is dropped, not kept for a later choice of A.
TEST(AppState, AccountsWithoutCurrentDiscardsBuffers) {
    AppState state;
    state.apply(events::Positions{"A", {position("p1")}});
    state.apply(events::Accounts{{account("A")}, std::nullopt});
    EXPECT_TRUE(state.pendingPositions.empty());
    EXPECT_TRUE(state.positions.empty());
    EXPECT_EQ(state.accounts.size(), 1u);
}

// Where an Orders or Positions event lands, by current account and event account.
TEST(AppState, OrdersAndPositionsGoToTheCurrentAccountOnly) {
    // Expected outcome for one pairing of current account and event account. With `replaces` the
    // event's list becomes the visible one, with `buffered` it is held under the event's account
    // id, and with neither it is dropped. No row has both.
    struct Case {
        std::optional<std::string> current;
        std::string event_account;
        bool replaces;
        bool buffered;
    };
    // The last two rows differ only in the id: with no current account, an empty id is still
    // applied at once, while a named account has to wait in the buffer.
    const Case cases[] = {
        {"A", "", true, false},   // empty id stands for the current account
        {"A", "A", true, false},
        {"A", "B", false, false}, // another account's data is dropped
        {"A", "a", false, false}, // ids are compared exactly
        {std::nullopt, "", true, false},
        {std::nullopt, "A", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.value_or("<none>") + " / '" + c.event_account + "'");
        AppState state;
        // Rows without a current account keep the default-constructed state, in which no Accounts
        // event has been applied yet.
        if (c.current) state = state_with_current(*c.current);
        // The old lists go in after the account is set, since a change of current account clears
        // them and would hide whether the event replaced anything.
        state.orders = {order("old")};
        state.positions = {position("old")};
        // All three flags start raised, so each of the three events below has one it can lower.
        state.awaited = {true, true, true};

        state.apply(events::Orders{c.event_account, {order("new")}});
        state.apply(events::Positions{c.event_account, {position("new")}});
        state.apply(events::Metrics{AccountMetrics{}, c.event_account});

        // What the screen waited for (set only with a current account) has
        // come only when it was the current account's.
        if (c.current) {
            // For current A and event A every flag drops to false; for event B all stay true, so
            // another account's data does not end the wait.
            EXPECT_EQ(state.awaited, (Awaited{!c.replaces, !c.replaces, !c.replaces}));
        }
        // The event replaces the whole list and does not append, hence exactly one entry in either
        // case: "new" when applied, "old" when dropped or buffered.
        const std::string expected = c.replaces ? "new" : "old";
        EXPECT_EQ(order_ids(state.orders), std::vector<std::string>{expected});
        EXPECT_EQ(uids(state.positions), std::vector<std::string>{expected});
        // Looks under the event's own id. A dropped list must leave no entry there either, so data
        // for B does not pile up while A is current.
        EXPECT_EQ(state.pendingOrders.count(c.event_account), c.buffered ? 1u : 0u);
        EXPECT_EQ(state.pendingPositions.count(c.event_account), c.buffered ? 1u : 0u);
    }
}

// Metrics have two homes: `metrics` for what is shown and `metricsCache` by account id. A switch
// shows the cached figures of the new account at once, without waiting for a new report.
TEST(AppState, MetricsAreCachedPerAccountAndShownOnSwitch) {
    AppState state = state_with_current("A");
    state.apply(events::Metrics{equity(100), "A"});
    state.apply(events::Metrics{equity(200), "B"});
    EXPECT_EQ(state.metrics, equity(100));  // B's figures only reach the cache
    EXPECT_EQ(state.metricsCache.at("B"), equity(200));

    // Set by hand so the switch has something to clear: positions are not cached per account the
    // way metrics are.
    state.positions = {position("pa")};
    state.apply(events::AccountSwitched{"B"});
    EXPECT_EQ(state.current_account_id(), "B");
    EXPECT_EQ(state.metrics, equity(200));
    EXPECT_TRUE(state.positions.empty());

    // An Accounts event naming another current account acts like a switch, so A's cached 100 comes
    // back in place of B's 200.
    state.apply(events::Accounts{state.accounts, account("A")});
    EXPECT_EQ(state.metrics, equity(100));

    // Figures without an account id belong to the current account and are not cached.
    AccountMetrics partial;
    // Only openPl is set, so any equity left over from the earlier 100 would make the comparison
    // below fail.
    partial.openPl = 5;
    state.apply(events::Metrics{partial, ""});
    EXPECT_EQ(state.metrics, partial);  // replaced whole: equity is gone
    // The cache keeps the last figures reported under A's id, so after this anonymous report the
    // shown metrics and the cached ones differ.
    EXPECT_EQ(state.metricsCache.at("A"), equity(100));
    EXPECT_EQ(state.metricsCache.count(""), 0u);
}

// Switching to the account that is already current does not clear positions or orders, but the
// metrics are still looked up in the cache. With no entry for B there, the lookup replaces the
// shown figures with nothing.
TEST(AppState, SwitchToTheSameAccountKeepsDataButReloadsMetricsFromCache) {
    AppState state = state_with_current("B");
    state.positions = {position("p")};
    state.orders = {order("o")};
    state.metrics = equity(1);  // never reported through a Metrics event, so not cached

    state.apply(events::AccountSwitched{"B"});

    EXPECT_EQ(uids(state.positions), std::vector<std::string>{"p"});
    EXPECT_EQ(order_ids(state.orders), std::vector<std::string>{"o"});
    EXPECT_FALSE(state.metrics.has_value());
}

// Z is not in the account list, so the event is ignored as a whole: the current account, its
// metrics and its positions stay. The list has to arrive before a switch can work.
TEST(AppState, SwitchToAnUnknownAccountChangesNothing) {
    AppState state = state_with_current("A");
    state.apply(events::Metrics{equity(100), "A"});
    state.positions = {position("p")};

    state.apply(events::AccountSwitched{"Z"});

    EXPECT_EQ(state.current_account_id(), "A");
    EXPECT_EQ(state.metrics, equity(100));
    EXPECT_EQ(uids(state.positions), std::vector<std::string>{"p"});
}

// What decides about clearing is the current account's id before and after the event, not the
// arrival of a new list.
TEST(AppState, AccountsEventClearsOnlyWhenTheCurrentAccountChanges) {
    AppState state = state_with_current("A");
    state.apply(events::Metrics{equity(100), "A"});
    state.positions = {position("p")};

    // Same current account, new list: data stays.
    state.apply(events::Accounts{{account("A")}, account("A")});
    EXPECT_EQ(uids(state.positions), std::vector<std::string>{"p"});
    EXPECT_EQ(state.metrics, equity(100));
    // The list itself is still replaced: B has gone from it, although the current account's data
    // was kept.
    EXPECT_EQ(state.accounts.size(), 1u);

    // Losing the current account is a change too.
    state.apply(events::Accounts{{}, std::nullopt});
    EXPECT_FALSE(state.currentAccount.has_value());
    EXPECT_FALSE(state.metrics.has_value());
    EXPECT_TRUE(state.positions.empty());
    // Only the shown figures go. The cache outlives the loss of the current account, so A's
    // metrics can be shown again if it returns.
    EXPECT_EQ(state.metricsCache.at("A"), equity(100));
}

// With no current account, any id counts as current. This answer alone therefore cannot decide
// where orders go: an Orders event for A before any account is buffered, although
// is_current_account("A") is true then.
TEST(AppState, IsCurrentAccount) {
    AppState none;
    EXPECT_TRUE(none.is_current_account(""));
    EXPECT_TRUE(none.is_current_account("anything"));
    EXPECT_FALSE(none.current_account_id().has_value());

    const AppState a = state_with_current("A");
    EXPECT_TRUE(a.is_current_account(""));
    EXPECT_TRUE(a.is_current_account("A"));
    EXPECT_FALSE(a.is_current_account("B"));
}

// A field absent from an update means "no news", not "no value", so each field keeps the last
// value that was reported for it.
TEST(AppState, PriceUpdatesMergeFieldByField) {
    AppState state;
    // Traced for AAPL: this sets bid 1.0 and ask 2.0, the next adds last 1.5 and time 9, the third
    // moves the bid to 1.1. Ask, last and time survive the third because it does not carry them.
    state.apply(events::PriceUpdate{quote("AAPL", 1.0, 2.0)});
    state.apply(events::PriceUpdate{quote("AAPL", std::nullopt, std::nullopt, 1.5, 9)});
    state.apply(events::PriceUpdate{quote("AAPL", 1.1)});
    // An update with a symbol and no figures still creates an entry, one with every price empty.
    state.apply(events::PriceUpdate{quote("MSFT", std::nullopt)});

    const PriceQuote expected = quote("AAPL", 1.1, 2.0, 1.5, 9);
    EXPECT_EQ(state.quotes.at("AAPL"), expected);
    EXPECT_EQ(state.quotes.at("MSFT"), quote("MSFT", std::nullopt));

    // How current the prices are is kept until an update says otherwise.
    PriceQuote delayed = quote("AAPL", std::nullopt);
    delayed.feed = "delayed";
    state.apply(events::PriceUpdate{delayed});
    // quote() leaves feed unset, so this update moves the bid to 1.2 and must not wipe "delayed".
    state.apply(events::PriceUpdate{quote("AAPL", 1.2)});
    EXPECT_EQ(state.quotes.at("AAPL").feed, "delayed");
    EXPECT_EQ(state.quotes.at("AAPL").bid, 1.2);
    PriceQuote live = quote("AAPL", std::nullopt);
    live.feed = "live";
    state.apply(events::PriceUpdate{live});
    EXPECT_EQ(state.quotes.at("AAPL").feed, "live");

    // The previous close comes on its own (a summary, a close tick) and stays
    // while the prices move; an update without it changes nothing of it.
    PriceQuote close = quote("AAPL", std::nullopt);
    close.previousClose = 1.05;
    state.apply(events::PriceUpdate{close});
    state.apply(events::PriceUpdate{quote("AAPL", 1.3, 1.4, 1.35, 10)});
    EXPECT_EQ(state.quotes.at("AAPL").previousClose, 1.05);
    EXPECT_EQ(state.quotes.at("AAPL").bid, 1.3);
    // A new previous close replaces the old one, and in turn leaves the prices alone: last is
    // still 1.35 from the update before.
    close.previousClose = 1.07;
    state.apply(events::PriceUpdate{close});
    EXPECT_EQ(state.quotes.at("AAPL").previousClose, 1.07);
    EXPECT_EQ(state.quotes.at("AAPL").last, 1.35);

    // A notice for the trader leaves the state as it is.
    const AppState before = state;
    state.apply(events::Notice{"Quotes for AAPL stopped"});
    EXPECT_EQ(state.quotes, before.quotes);
}

// The symbol is the key, not the id. A later record with the same symbol takes over the slot of
// the earlier one, so positions in the list stay stable while records change.
TEST(AppState, InstrumentsKeepOneRecordPerSymbolInPlace) {
    AppState state;
    // Record 3 takes slot 0 from record 1, both being AAPL; MSFT stays in slot 1 and the one
    // without a symbol gets slot 2.
    state.apply(events::Instruments{{instrument("1", "AAPL", "first"), instrument("2", "MSFT"),
                                     instrument("3", "AAPL", "second"), instrument("4", std::nullopt)}});
    // Record 5 takes slot 2 from record 4 and IBM is appended, which gives four records out of six
    // sent.
    state.apply(events::Instruments{{instrument("5", std::nullopt), instrument("6", "IBM")}});

    ASSERT_EQ(state.instruments.size(), 4u);
    // Compared whole: id and description come from the later record too, with nothing merged from
    // the earlier one.
    EXPECT_EQ(state.instruments[0], instrument("3", "AAPL", "second"));
    EXPECT_EQ(state.instruments[1].symbol, "MSFT");
    EXPECT_EQ(state.instruments[2], instrument("5", std::nullopt));  // two without symbol count as one
    EXPECT_EQ(state.instruments[3].symbol, "IBM");
}

// A missing symbol is looked up through the position's instrument id. A symbol the position
// already has is never overwritten, and a failed lookup leaves it empty.
TEST(AppState, MissingSymbolsAreFilledFromKnownInstruments) {
    AppState state = state_with_current("A");
    // Two instruments share id 42 under different symbols. Both are kept, as uniqueness goes by
    // symbol, so the lookup by id has to pick one: the first.
    state.apply(events::Instruments{{instrument("42", "AAPL"), instrument("42", "DUP"), instrument("9", std::nullopt)}});
    state.apply(events::Positions{"A",
                                  {position("by-id", "42"), position("unknown-id", "43"), position("own", "42", "KEEP"),
                                   position("no-key"), position("symbolless-instrument", "9")}});

    ASSERT_EQ(state.positions.size(), 5u);
    EXPECT_EQ(state.positions[0].symbol, "AAPL");  // the first instrument with that id
    EXPECT_FALSE(state.positions[1].symbol.has_value());
    EXPECT_EQ(state.positions[2].symbol, "KEEP");
    EXPECT_FALSE(state.positions[3].symbol.has_value());
    // Instrument 9 is found here, but it has no symbol to give.
    EXPECT_FALSE(state.positions[4].symbol.has_value());
}

// Requests are keyed by id. An update replaces the stored request in its place, so the list keeps
// the order in which ids first arrived.
TEST(AppState, ShortLocatesKeepOneRequestPerId) {
    AppState state;
    ShortLocateRequest first = locate("1", "AAPL");
    first.requestedQuantity = 100;
    const ShortLocateRequest second = locate("2", "MSFT");
    // Copied from the first request so that the id matches and requestedQuantity is carried along;
    // the event brings the whole request, not only what changed.
    ShortLocateRequest updated = first;
    updated.status = ShortLocateStatus::Quoted;
    updated.quote = ShortLocateQuote{"", 100, 0.1, 10.0};

    state.apply(events::ShortLocateUpdate{first});
    state.apply(events::ShortLocateUpdate{second});
    state.apply(events::ShortLocateUpdate{updated});
    state.apply(events::ShortLocateDestinations{{"X", "Y"}});
    // Each destinations event brings the full list, so X and Y are gone after this one.
    state.apply(events::ShortLocateDestinations{{"Z"}});
    state.apply(events::Heartbeat{});

    EXPECT_EQ(state.shortLocates, (std::vector<ShortLocateRequest>{updated, second}));
    EXPECT_EQ(state.shortLocateDestinations, std::vector<std::string>{"Z"});
}

// Pins the exact text of debug_repr, which the expected diagnostic lines further down use for
// their Some(...), None and quoted values.
TEST(DebugRepr, Notation) {
    using Fields = std::map<std::string, std::string>;
    EXPECT_EQ(debug_repr(std::optional<std::string>()), "None");
    EXPECT_EQ(debug_repr(std::optional<std::string>("x")), "Some(\"x\")");
    // Inside the quotes a double quote and a backslash each gain a backslash, and the line break
    // becomes the two characters \n, so a value cannot break a log line in two.
    EXPECT_EQ(debug_repr(std::string("say \"hi\"\\\n")), "\"say \\\"hi\\\"\\\\\\n\"");
    EXPECT_EQ(debug_repr(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
    EXPECT_EQ(debug_repr(std::vector<std::string>{}), "[]");
    // The map orders its keys, so "a" is printed before "k" although "k" was listed first.
    EXPECT_EQ(debug_repr(std::optional<Fields>(Fields{{"k", "v"}, {"a", "b"}})), "Some({\"a\": \"b\", \"k\": \"v\"})");
    EXPECT_EQ(debug_repr(true), "true");
    EXPECT_EQ(debug_repr(int64_t{-3}), "-3");

    // Whole doubles keep a ".0", which tells 1.0 from the integer 1. Small and large values turn
    // to exponent form: 0.0001 is still written out while 1e-5 is not, and 1e15 is written out
    // while 1e16 is not.
    const std::pair<double, const char*> numbers[] = {
        {1.5, "1.5"},     {1.0, "1.0"},     {-2.0, "-2.0"}, {0.0, "0.0"},       {100000.0, "100000.0"},
        {0.1, "0.1"},     {0.0001, "0.0001"}, {1e-5, "1e-5"}, {1e16, "1e16"},     {1.5e16, "1.5e16"},
        {123456.789, "123456.789"}, {1e15, "1000000000000000.0"}, {NAN, "NaN"}, {INFINITY, "inf"},
    };
    for (const auto& [value, text] : numbers) EXPECT_EQ(debug_repr(value), text) << text;
    EXPECT_EQ(debug_repr(std::optional<double>(1.5)), "Some(1.5)");
}

// Runs in the child: every kind of event once, standard error into `log_path`.
[[noreturn]] void fold_with_diagnostics(const char* log_path) {
    // From here on the child's standard error goes to the log file and no longer to what the death
    // test captures, so the parent can compare the full text from the file.
    std::freopen(log_path, "w", stderr);
    AppState state;
    // Sent before the accounts so that it is buffered; its only trace is the "Applying 3 buffered
    // positions" line when A becomes current.
    state.apply(events::Positions{"A", {position("1"), position("2"), position("3")}});
    state.apply(events::Accounts{{account("A"), account("B")}, account("A")});
    // Reported for B while A is current, so it reaches only the cache. That is why the switch on
    // the next line logs metrics_cached=true.
    state.apply(events::Metrics{equity(1.5), "B"});
    state.apply(events::AccountSwitched{"B"});
    // Q is in no account list, which produces the "not found" line.
    state.apply(events::AccountSwitched{"Q"});
    Instrument with_fields = instrument("1", "AAPL");
    with_fields.additionalFields = std::map<std::string, std::string>{{"k", "v"}};
    state.apply(events::Instruments{{with_fields}});
    state.apply(events::PriceUpdate{quote("AAPL", 1.0)});
    state.apply(events::ShortLocateDestinations{{"a", "b"}});
    state.apply(events::ShortLocateUpdate{locate("7", "AAPL", ShortLocateStatus::Quoted)});
    // Leaves no line in the expected text.
    state.apply(events::Heartbeat{});
    // _Exit need not write out buffered output, so the log is flushed by hand first.
    std::fflush(stderr);
    // Ends the child without running exit handlers or static destructors, which could add output
    // of their own. The code 0 is what the parent checks for.
    std::_Exit(0);
}

// The diagnostics go to standard error only under TAVRIK_DEBUG, which a process
// reads once; the events are therefore folded in a fresh child process.
TEST(AppStateDiagnostics, LinesUnderTavrikDebug) {
    // The child runs this test from its start again: it must find the parent's
    // log file through the environment rather than make one of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (std::getenv("TAVRIK_TEST_DIAG_LOG") == nullptr) {
        // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
        // X characters.
        char name[] = "/tmp/tavrik-state-diag-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the name is needed: the empty file stays on disk and the child opens it again by
        // path.
        close(fd);
        // Set before the child starts, so that the child inherits it and skips this block.
        setenv("TAVRIK_TEST_DIAG_LOG", name, 1);
    }
    // Copied into a string, since the pointer from getenv may not outlive the unsetenv below while
    // the path is still needed afterwards.
    const std::string log_path = std::getenv("TAVRIK_TEST_DIAG_LOG");
    setenv("TAVRIK_DEBUG", "", 1);

    // In the threadsafe style the child is a new run of the test binary that comes back to this
    // statement and only then calls the function. The environment must therefore be complete
    // before this line.
    EXPECT_EXIT(fold_with_diagnostics(log_path.c_str()), ::testing::ExitedWithCode(0), "");
    // Cleared again so that later tests in this process, and any children they start, do not
    // inherit the two variables.
    unsetenv("TAVRIK_DEBUG");
    unsetenv("TAVRIK_TEST_DIAG_LOG");

    std::ifstream in(log_path);
    std::stringstream text;
    text << in.rdbuf();
    // The text is already in memory, so the file can go before the comparison and is not left
    // behind when that fails.
    std::remove(log_path.c_str());
    // The whole output is compared at once, so an extra, missing or reordered line fails the test.
    // Changing a diagnostic in the state code means changing it here too.
    EXPECT_EQ(text.str(),
              "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
              "[state] Account changed — metrics_cached=false\n"
              "[state] Applying 3 buffered positions for account A\n"
              "[state] ACCOUNT_METRICS accountId=\"B\" current=Some(\"A\") matches=false\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
              "[state] Switched to account B, same=false, metrics_cached=true\n"
              "[state] ACCOUNT_SWITCHED: old=Some(\"B\") new=Q\n"
              "[state] ACCOUNT_SWITCHED: account Q not found in accounts list\n"
              "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\"})\n"
              "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.0) ask=None last=None\n"
              "[state] SHORT_LOCATE_DESTINATIONS: [\"a\", \"b\"]\n"
              "[state] SHORT_LOCATE_UPDATE: id=7 symbol=AAPL status=Quoted\n");
}

}  // namespace
}  // namespace tavrik
