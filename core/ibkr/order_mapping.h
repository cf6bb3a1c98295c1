#pragma once
// TWS order records → broker-neutral Order: the status, order-type,
// time-in-force and side words, and the conversion of an open-order record
// with its latest status.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/ibkr/tws/records.h"
#include "core/types.h"

namespace tavrik::ibkr {

// Which order a TWS record or status speaks of. Orders of API clients carry
// their own id; orders entered by hand in TWS come with id 0 (or, bound to
// client 0, below 0), several of them alike, and are told apart by TWS's
// permanent id.
struct TwsOrderKey {
    std::int64_t id = 0;
    bool by_perm_id = false;
    bool operator==(const TwsOrderKey&) const = default;
};
struct TwsOrderKeyHash {
    std::size_t operator()(const TwsOrderKey& key) const noexcept {
        return std::hash<std::int64_t>{}(key.id) ^ (key.by_perm_id ? std::size_t{0x9e3779b97f4a7c15u} : 0);
    }
};
TwsOrderKey tws_order_key(std::int32_t order_id, std::int64_t perm_id);
TwsOrderKey tws_order_key(const tws::OpenOrder& record);
TwsOrderKey tws_order_key(const tws::OrderStatus& status);

// The order id shown for an order entered in TWS: "TWS-1376327563" (its
// permanent id), which no API order id can take.
std::string tws_entered_order_id(std::int64_t perm_id);
// Whether an order id is one of those; such orders are changed and cancelled
// in TWS only.
bool is_tws_entered_order_id(const std::string& order_id);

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
// parentOrderId. An order entered in TWS is named by its permanent id.
Order order_from_ibkr(const tws::OpenOrder& record, const tws::OrderStatus* status);

}  // namespace tavrik::ibkr
