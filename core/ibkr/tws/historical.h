#pragma once
// Historical bars: the reqHistoricalData request and its answers,
// historicalData (the bars) and historicalDataEnd. Their layout at server
// version 200 is written down in HISTORICAL.md beside this file.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/field_reader.h"
#include "core/ibkr/tws/records.h"
#include "core/ibkr/tws/result.h"

namespace tavrik::tws {

// What to ask for; the defaults are today's one-minute trade bars, the
// whole day (not only regular hours), times as epoch seconds.
struct HistoricalRequest {
    std::string end_date_time;  // empty: up to now
    std::string duration = "1 D";
    std::string bar_size = "1 min";
    std::string what_to_show = "TRADES";
    bool regular_hours_only = false;
    std::int32_t format_date = 2;  // 1 "yyyyMMdd HH:mm:ss", 2 epoch seconds
};

struct HistoricalBar {
    std::string time;  // as formatDate asked: epoch seconds with 2
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    Decimal volume;  // empty when it did not read (nothing of the bar is lost)
    Decimal wap;     // likewise
    std::int32_t bar_count = 0;

    bool operator==(const HistoricalBar&) const = default;
};

// historicalData (17): the bars of one request. A bar that does not read is
// left out and a count beyond the fields present keeps the bars that are
// there; `problems` says what was left out and why (never fatal).
struct HistoricalData {
    std::int32_t req_id = 0;
    std::vector<HistoricalBar> bars;
    std::vector<std::string> problems;

    bool operator==(const HistoricalData&) const = default;
};

// historicalDataEnd (108): every bar of the request has been sent.
struct HistoricalDataEnd {
    std::int32_t req_id = 0;
    std::string start;
    std::string end;

    bool operator==(const HistoricalDataEnd&) const = default;
};

// The answer of one request, put together.
struct HistoricalBars {
    std::vector<HistoricalBar> bars;
    std::vector<std::string> problems;
};

// Body decoders, called with the reader just past the message id.
HistoricalData decode_historical_data(FieldReader& reader);
HistoricalDataEnd decode_historical_data_end(FieldReader& reader);

Result<std::string> encode_req_historical_data(std::int32_t req_id, const Contract& contract,
                                               const HistoricalRequest& request);
std::string encode_cancel_historical_data(std::int32_t req_id);

}  // namespace tavrik::tws
