/*
 * Writes and reads the contract part of a message. Fields are known only by their position, so the
 * order of the calls is the wire format, and the names passed along do not affect which field is
 * taken.
 */
#include "core/ibkr/tws/contract_fields.h"

namespace tavrik::tws {

void write_contract(FieldWriter& w, const Contract& c) {
    w.int32(c.con_id)
        .text(c.symbol, "symbol")
        .text(c.sec_type, "secType")
        .text(c.last_trade_date_or_contract_month, "lastTradeDateOrContractMonth")
        .number(c.strike, "strike")
        .text(c.right, "right")
        .text(c.multiplier, "multiplier")
        .text(c.exchange, "exchange")
        .text(c.primary_exchange, "primaryExchange")
        .text(c.currency, "currency")
        .text(c.local_symbol, "localSymbol")
        .text(c.trading_class, "tradingClass");
}

// Leaves c.primary_exchange as the caller had it, since replies do not carry that field. One read
// too many or too few here would shift every later field of the message.
void read_contract(FieldReader& r, Contract& c) {
    c.con_id = r.int32("conId");
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
    c.strike = r.number("strike");
    c.right = r.text("right");
    c.multiplier = r.text("multiplier");
    c.exchange = r.text("exchange");
    c.currency = r.text("currency");
    c.local_symbol = r.text("localSymbol");
    c.trading_class = r.text("tradingClass");
}

}  // namespace tavrik::tws
