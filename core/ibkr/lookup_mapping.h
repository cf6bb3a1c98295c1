#pragma once
// TWS reference data → SymbolSuggest and Instrument, and the names of TWS
// security types as the trader reads them.

#include <string>

#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

// "STK" → "Stock", "CASH" → "ForexPair", …; an unknown code XYZ → Other("XYZ").
std::string security_type_name(const std::string& code);

SymbolSuggest suggest_from_description(const tws::ContractDescription& description);

Instrument instrument_from_details(const tws::ContractDetails& details);

}  // namespace tavrik::ibkr
