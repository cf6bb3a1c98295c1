#pragma once
// The platform's JSON form of the book's records, the envelopes of pushed
// messages and their Atmosphere framing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/book/types.h"

namespace tavrik::sim::wire {

using Json = nlohmann::ordered_json;

Json account(const AccountSpec& account);
Json metrics(const Figures& figures);
Json instrument(const InstrumentSpec& instrument);
// `chain_offset`: the platform files the order under the chain id
// id + chain_offset (0: the order's own id, as the simulator does unless a
// test asks otherwise).
Json order(const SimOrder& order, int64_t chain_offset = 0);
Json position(const SimPosition& position, double margin_rate, std::string_view login);
Json quote(const MarketQuote& quote);
Json trade(const TradePrint& trade, int64_t day_volume);
// One element of a SUMMARY message: the day's figures of a symbol; the
// previous close only where the instrument has one.
Json summary(const InstrumentSpec& instrument, int64_t day_volume);
// One element of a SHORT_LOCATE_ORDER message.
Json locate_order(const SimLocate& locate, std::string_view account_code);
// Body of a SHORT_LOCATE_STATUS message; the order form has no word for a
// declined offer, the status form has.
Json locate_status(const SimLocate& locate, std::string_view status);
const char* locate_state_word(LocateState state);

// {"type": …, "accountId": …, "body": …}, compact; accountId left out when empty.
std::string envelope(std::string_view type, std::string_view account_id, const Json& body);

// Atmosphere's length-bar framing: "<length>|<message>".
std::string frame(std::string_view message);
// The first frame of a push connection: its tracking identifier and the
// server time, with Atmosphere's padding character.
std::string handshake_frame(std::string_view tracking_id, int64_t now_ms);

}  // namespace tavrik::sim::wire
