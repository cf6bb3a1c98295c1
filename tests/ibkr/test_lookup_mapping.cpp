// TWS reference data → symbol suggestions and instruments.

#include <gtest/gtest.h>

#include "core/ibkr/lookup_mapping.h"

namespace tavrik::ibkr {
namespace {

// Checks the translation of TWS reference data into what the application shows: type names, symbol
// suggestions and instrument details. Each test fills a TWS structure by hand, converts it and
// compares the result. A common thread is how gaps are handled: an unknown type code is kept
// inside Other("..."), case included, and empty or unusable values become absent fields, not
// blanks or zeros.
TEST(IbkrSecurityTypes, NameTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"STK", "Stock"},       {"OPT", "Option"},     {"FUT", "Future"},       {"IND", "Index"},
        {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},    {"WAR", "Warrant"},
        {"BOND", "Bond"},       {"CMDTY", "Commodity"}, {"NEWS", "News"},       {"FUND", "MutualFund"},
        {"CRYPTO", "Crypto"},   {"CFD", "CFD"},        {"XYZ", "Other(\"XYZ\")"}, {"", "Other(\"\")"},
        {"stk", "Other(\"stk\")"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(security_type_name(code), name) << code;
}

TEST(IbkrSymbolSearch, SuggestFromDescription) {
    tws::ContractDescription bond;
    bond.con_id = 12087792;
    bond.symbol = "IBM";
    bond.sec_type = "BOND";
    // An empty description becomes nullopt in the suggestion, not an empty string.
    bond.description = "";
    const SymbolSuggest suggest = suggest_from_description(bond);
    EXPECT_EQ(suggest, (SymbolSuggest{"12087792", "IBM", std::nullopt, "Bond"}));

    bond.description = "INTL BUSINESS MACHINES";
    EXPECT_EQ(suggest_from_description(bond).description, "INTL BUSINESS MACHINES");
}

TEST(IbkrInstrumentInfo, FromContractDetails) {
    tws::ContractDetails details;
    details.contract = tws::stock_contract("TSLA");
    details.contract.con_id = 76792991;
    details.long_name = "TESLA INC";
    details.min_tick = 0.01;
    // The sessions are joined with "; " into one string, closed days included.
    details.trading_hours = {"20240102:0400-20240102:2000", "20240103:CLOSED"};

    Instrument expected;
    expected.id = "76792991";
    expected.symbol = "TSLA";
    expected.description = "TESLA INC";  // the contract carries no description: the long name
    expected.type = "Stock";
    expected.currency = "USD";
    expected.priceIncrement = 0.01;
    expected.tradingHours = "20240102:0400-20240102:2000; 20240103:CLOSED";
    EXPECT_EQ(instrument_from_details(details), expected);

    // A description on the contract takes precedence over the long name, which is still set here.
    details.contract.description = "Tesla";
    // A tick of 0 means no price increment, so the field stays empty.
    details.min_tick = 0;
    details.contract.multiplier = "100";
    details.trading_hours.clear();
    const Instrument other = instrument_from_details(details);
    EXPECT_EQ(other.description, "Tesla");
    EXPECT_FALSE(other.priceIncrement);
    EXPECT_EQ(other.multiplier, 100.0);
    EXPECT_FALSE(other.tradingHours);

    // The whole text has to be a number: "1x" is rejected despite its leading digit, and no
    // multiplier is set.
    for (const char* multiplier : {"", "abc", "1x"}) {
        details.contract.multiplier = multiplier;
        EXPECT_FALSE(instrument_from_details(details).multiplier) << multiplier;
    }
}

}  // namespace
}  // namespace tavrik::ibkr
