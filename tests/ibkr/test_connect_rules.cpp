// The rules of opening a session: address, client id, account choice, error hints.

#include <gtest/gtest.h>

#include "core/ibkr/account.h"
#include "core/ibkr/connect_rules.h"

namespace tavrik::ibkr {
namespace {

// Pins down the decisions around opening an IBKR session by calling the rule functions directly,
// with no gateway running. Given settings and account lists go in, and the chosen client id,
// address, account or error text is compared. Client ids are the one stateful part: take_client_id
// advances the shared CLIENT_ID_OFFSET on each call, so the test stores a known offset before each
// sequence it checks.
TEST(IbkrClientId, EveryAttemptTakesTheNextOffset) {
    CLIENT_ID_OFFSET.store(0);
    BrokerConfig broker;
    EXPECT_EQ(take_client_id(broker), 2001);
    EXPECT_EQ(take_client_id(broker), 2002);
    EXPECT_EQ(take_client_id(broker), 2003);

    CLIENT_ID_OFFSET.store(0);
    broker.client_id = 7;
    EXPECT_EQ(take_client_id(broker), 7);
    EXPECT_EQ(take_client_id(broker), 8);
    EXPECT_EQ(take_client_id(broker), 9);

    broker.client_id = INT32_MAX;  // the sum wraps in 32 bits
    CLIENT_ID_OFFSET.store(1);
    EXPECT_EQ(take_client_id(broker), INT32_MIN);
    EXPECT_EQ(CLIENT_ID_OFFSET.load(), 2u);
}

TEST(IbkrAddress, DefaultOnlyWhenAbsent) {
    BrokerConfig broker;
    EXPECT_EQ(gateway_address(broker), "127.0.0.1:4002");
    // An empty address counts as given and comes back unchanged; only an absent one gets the
    // default.
    broker.gateway_address = "";
    EXPECT_EQ(gateway_address(broker), "");
    broker.gateway_address = "10.0.0.5:7497";
    EXPECT_EQ(gateway_address(broker), "10.0.0.5:7497");
}

TEST(IbkrAccounts, ChoiceAndPaperRule) {
    const std::vector<std::string> managed{"DU111", "U222"};
    EXPECT_EQ(choose_account(std::nullopt, managed), "DU111");
    EXPECT_EQ(choose_account("U222", managed), "U222");
    // An account that is not managed falls back to the first one instead of failing. Matching is
    // case-sensitive, so "u222" falls back too.
    EXPECT_EQ(choose_account("U999", managed), "DU111");
    EXPECT_EQ(choose_account("u222", managed), "DU111");

    EXPECT_EQ(account_from_ibkr("DU111"),
              (Account{"DU111", "DU111", std::nullopt, std::nullopt, "USD", true}));
    // Neither a lower-case "du" nor a lone "D" is enough to mark an account as paper money.
    EXPECT_EQ(account_from_ibkr("U222").paperMoney, false);
    EXPECT_EQ(account_from_ibkr("du123").paperMoney, false);
    EXPECT_EQ(account_from_ibkr("D").paperMoney, false);
}

TEST(IbkrConnectError, HintsByClientText) {
    const std::string rejected =
        " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
        "Check that TWS is running and API connections are enabled.";
    const std::string not_running = " \u2014 is TWS/Gateway running and accepting API connections?";
    // Each text is searched for known phrases; one without a match gets an empty hint.
    const std::pair<const char*, std::string> cases[] = {
        {"failed to fill whole buffer", rejected},
        {"127.0.0.1:4002: connection reset during handshake", rejected},
        {"connect 127.0.0.1:4002: Connection refused", not_running},
        {"No connection could be made", not_running},
        {"connection reset after Connection refused", rejected},  // the first rule wins
        {"connection refused", ""},                               // case-sensitive
        {"timed out", ""},
    };
    for (const auto& [text, hint] : cases) EXPECT_EQ(connect_error_hint(text), hint) << text;

    // The hint brings its own leading space and dash, so it is appended directly to the error
    // text.
    EXPECT_EQ(connect_failure_text("127.0.0.1:4002", 2001, "Connection refused"),
              "Failed to connect to TWS/Gateway at 127.0.0.1:4002 (client_id=2001): Connection refused" + not_running);
}

}  // namespace
}  // namespace tavrik::ibkr
