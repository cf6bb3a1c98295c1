/*
 * Builds the contract for a plain US stock and sorts TWS message codes into the notice classes
 * that Notice::is_failure() and the session's routing act on.
 */
#include "core/ibkr/tws/records.h"

namespace tavrik::tws {

Contract stock_contract(std::string symbol) {
    Contract contract;
    contract.symbol = std::move(symbol);
    contract.sec_type = "STK";
    contract.exchange = "SMART";
    contract.currency = "USD";
    return contract;
}

NoticeClass classify_error_code(int code) {
    switch (code) {
        case 2104: case 2106: case 2158: case 2107: case 2108: case 2119:
        case 2103: case 2105: case 2157: case 2100: case 10167:
            return NoticeClass::Info;
        case 1100: case 1101: case 1102: case 1300: case 2110:
            return NoticeClass::System;
        case 202:
            return NoticeClass::OrderEvent;
        case 399: case 404:
            return NoticeClass::Warning;
        default:
            break;
    }
    // Reached only by codes not listed above: 2109 becomes a Warning here, 2110 was already taken
    // as System, and 2170 is a Failure.
    if (code >= 2100 && code <= 2169) return NoticeClass::Warning;
    return NoticeClass::Failure;
}

}  // namespace tavrik::tws
