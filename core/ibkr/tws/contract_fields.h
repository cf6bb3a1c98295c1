#pragma once
// The run of contract fields that several messages carry in the same order.
// Requests (placeOrder, reqContractDetails, reqMktData) write conId through
// tradingClass with primaryExchange after exchange; replies (position,
// openOrder, execDetails) carry the same run without primaryExchange.

#include "core/ibkr/tws/field_reader.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/records.h"

namespace tavrik::tws {

// conId, symbol, secType, lastTradeDateOrContractMonth, strike, right,
// multiplier, exchange, primaryExchange, currency, localSymbol, tradingClass.
void write_contract(FieldWriter& w, const Contract& c);

// conId, symbol, secType, lastTradeDateOrContractMonth, strike, right,
// multiplier, exchange, currency, localSymbol, tradingClass.
void read_contract(FieldReader& r, Contract& c);

}  // namespace tavrik::tws
