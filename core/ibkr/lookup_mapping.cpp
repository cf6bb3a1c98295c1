/*
 * Turns the contract records that search_symbol and get_instrument_info receive from TWS into the
 * front-end's SymbolSuggest and Instrument. Both mappings name the security type through one
 * shared code table and otherwise copy or reformat values. They send no requests and keep no
 * state, so they can be called in any order.
 */
#include "core/ibkr/lookup_mapping.h"

#include <array>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/ibkr/number_text.h"

namespace tavrik::ibkr {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 14> kSecurityTypes{{
    {"STK", "Stock"},
    {"OPT", "Option"},
    {"FUT", "Future"},
    {"IND", "Index"},
    {"FOP", "FuturesOption"},
    {"CASH", "ForexPair"},
    {"BAG", "Spread"},
    {"WAR", "Warrant"},
    {"BOND", "Bond"},
    {"CMDTY", "Commodity"},
    {"NEWS", "News"},
    {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},
    {"CFD", "CFD"},
}};

// Keeps "no description given" apart from a description that is empty text.
std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

// The match is exact and case-sensitive; an empty code misses the table too and gives Other("").
std::string security_type_name(const std::string& code) {
    for (const auto& [tws_code, name] : kSecurityTypes) {
        if (code == tws_code) return name;
    }
    return fmt::format("Other(\"{}\")", code);
}

SymbolSuggest suggest_from_description(const tws::ContractDescription& description) {
    SymbolSuggest suggest;
    suggest.id = std::to_string(description.con_id);
    suggest.symbol = description.symbol;
    suggest.description = unless_empty(description.description);
    suggest.type = security_type_name(description.sec_type);
    return suggest;
}

Instrument instrument_from_details(const tws::ContractDetails& details) {
    const tws::Contract& contract = details.contract;
    Instrument instrument;
    instrument.id = std::to_string(contract.con_id);
    instrument.symbol = contract.symbol;
    // The contract's own description wins; the company's long name stands in only when that is
    // empty.
    instrument.description = contract.description.empty() ? details.long_name : contract.description;
    instrument.type = security_type_name(contract.sec_type);
    instrument.currency = contract.currency;
    // A tick of 0 or below leaves priceIncrement unset, so no reader takes 0 for a price step.
    if (details.min_tick > 0) instrument.priceIncrement = details.min_tick;
    // TWS sends the multiplier as text: "100" becomes 100, and empty text becomes nullopt.
    instrument.multiplier = parse_finite_number(contract.multiplier);
    if (!details.trading_hours.empty()) instrument.tradingHours = fmt::format("{}", fmt::join(details.trading_hours, "; "));
    // What a trader reads of a listing beside its tick: where it is listed,
    // the zone its trading hours are written in (TWS's sessions carry no
    // zone of their own), and the size step TWS takes.
    if (details.size_increment.is_set() && details.size_increment.to_double() > 0) {
        instrument.quantityIncrement = details.size_increment.to_double();
    }
    // Filled only with what TWS supplied; with neither entry, additionalFields stays unset instead
    // of holding an empty map.
    std::map<std::string, std::string> fields;
    if (!contract.primary_exchange.empty()) fields["exchange"] = contract.primary_exchange;
    if (!details.time_zone_id.empty()) fields["timeZoneId"] = details.time_zone_id;
    if (!fields.empty()) instrument.additionalFields = std::move(fields);
    return instrument;
}

}  // namespace tavrik::ibkr
