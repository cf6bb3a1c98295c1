#pragma once
// Market depth (level 2): reqMktDepth and its cancel, and the two row
// updates TWS sends for it — updateMktDepth (12) from venues without market
// maker ids, updateMktDepthL2 (13) from those with them or from a SMART book,
// where the "market maker" is the exchange quoting. Both address a row of
// one side by its position: insert there (rows below move down), update it,
// or delete it (rows below move up).

#include <cstdint>
#include <string>
#include <variant>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/field_reader.h"
#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

namespace depth {
inline constexpr int kInsert = 0;
inline constexpr int kUpdate = 1;
inline constexpr int kDelete = 2;
inline constexpr int kAsk = 0;
inline constexpr int kBid = 1;
}  // namespace depth

// updateMktDepth (12) and updateMktDepthL2 (13) as one record: 12 has no
// market maker (empty) and no smart-depth flag (false).
struct DepthUpdate {
    std::int32_t req_id = 0;
    std::int32_t position = 0;  // row index, 0 = best
    std::string market_maker;
    std::int32_t operation = depth::kInsert;
    std::int32_t side = depth::kBid;
    double price = 0.0;
    Decimal size;
    bool smart_depth = false;

    bool operator==(const DepthUpdate&) const = default;
};

// What a depth subscription yields: row updates, and the notices about the
// request that do not end it — 316 (halted: cancel and ask again) and 317
// (reset: empty the book before the next inserts) among them.
using DepthData = std::variant<DepthUpdate, Notice>;

namespace depth_error {
inline constexpr int kTooMany = 309;  // "Max number (3) of market depth requests has been reached"
inline constexpr int kUnknownCancel = 310;
inline constexpr int kHalted = 316;  // "Market depth data has been HALTED. Please re-subscribe."
inline constexpr int kReset = 317;   // "Market depth data has been RESET. Please empty deep book contents …"
}  // namespace depth_error

// Whether an error with this code, sent for a depth request, ends it: every
// failure but 316 and 317, which the book's owner acts on.
bool ends_market_depth(int code);

DepthUpdate decode_update_mkt_depth(FieldReader& reader);
DepthUpdate decode_update_mkt_depth_l2(FieldReader& reader);

// reqMktDepth (10): `rows` on each side; `smart_depth` asks for the SMART
// book aggregated over the venues (the contract's exchange then is SMART).
Result<std::string> encode_req_mkt_depth(std::int32_t req_id, const Contract& contract, std::int32_t rows,
                                         bool smart_depth);
// cancelMktDepth (11), with the smart-depth flag of the request.
std::string encode_cancel_mkt_depth(std::int32_t req_id, bool smart_depth);

}  // namespace tavrik::tws
