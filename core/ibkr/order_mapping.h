#pragma once
// TWS order records → broker-neutral Order: the status, order-type,
// time-in-force and side words, and the conversion of an open-order record
// with its latest status.

#include <optional>
#include <string>

#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

// "Submitted" → "WORKING", "Inactive" → "REJECTED", …; unknown words upper-cased.
std::string normalize_order_status(const std::string& status);

// "MKT" → "MARKET", "LMT" → "LIMIT", "STP" → "STOP", "STP LMT" → "STOP_LIMIT"; others unchanged.
std::string order_type_from_tws(const std::string& order_type);

// "GTC", "IOC", "GTD" kept; every other kind (DAY, OPG, FOK, DTC, …) is "DAY".
std::string tif_from_tws(const std::string& tif);

// "BUY" for a buy; every other action (SELL, SSHORT, SLONG) is "SELL".
std::string side_from_action(const std::string& action);

// An order this session sent, as the neutral record of what was asked
// (before TWS has said anything of it).
Order order_as_sent(std::int32_t order_id, const tws::Contract& contract, const tws::Order& order);

// The open-order record, with the figures of its latest status record when
// one was seen; a stop order's auxPrice is its stopPrice, a parentId its
// parentOrderId.
Order order_from_ibkr(const tws::OpenOrder& record, const tws::OrderStatus* status);

}  // namespace tavrik::ibkr
