// Encoder and decoders of the historical-bar messages (layout: HISTORICAL.md).

#include "core/ibkr/tws/historical.h"

#include <algorithm>
#include <charconv>

#include "core/ibkr/tws/contract_fields.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/outgoing.h"

namespace tavrik::tws {
namespace {

constexpr std::size_t kBarFields = 8;

// Reads one bar from its own copy of the reader, so a bar that does not read
// leaves the message's reader untouched; the caller skips its fields.
std::optional<HistoricalBar> read_bar(const FieldReader& at, std::string& why) {
    FieldReader r = at;
    HistoricalBar bar;
    bar.time = r.text("date");
    bar.open = r.number("open");
    bar.high = r.number("high");
    bar.low = r.number("low");
    bar.close = r.number("close");
    // Volume, average price and trade count tell nothing the chart draws:
    // one that does not read (more digits than a Decimal holds, say) is left
    // empty rather than losing the bar.
    bar.volume = Decimal::parse(r.raw("volume")).value_or(Decimal{});
    bar.wap = Decimal::parse(r.raw("wap")).value_or(Decimal{});
    const std::string_view count = r.raw("barCount");
    std::from_chars(count.data(), count.data() + count.size(), bar.bar_count);
    if (!r.ok()) {
        why = r.error();
        return std::nullopt;
    }
    return bar;
}

}  // namespace

HistoricalData decode_historical_data(FieldReader& r) {
    HistoricalData data;
    // The request id and the count are read on copies too: nothing in this
    // message may end the session, however it is mangled.
    FieldReader head = r;
    data.req_id = head.int32("reqId");
    const std::int32_t count = head.int32("itemCount");
    if (!head.ok()) {
        data.problems.push_back("historicalData skipped: " + head.error());
        r.skip("historicalData", r.fields_left());
        return data;
    }
    r.skip("reqId", 2);
    const std::size_t available = r.fields_left() / kBarFields;
    std::size_t wanted = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (count < 0) data.problems.push_back("historicalData: bar count " + std::to_string(count) + " is negative");
    if (wanted > available) {
        data.problems.push_back("historicalData truncated: " + std::to_string(count) + " bars announced, " +
                                std::to_string(available) + " present");
        wanted = available;
    }
    data.bars.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        std::string why;
        if (auto bar = read_bar(r, why)) {
            data.bars.push_back(std::move(*bar));
        } else {
            data.problems.push_back("historicalData bar " + std::to_string(i + 1) + " left out: " + why);
        }
        r.skip("bar", kBarFields);
    }
    // A cut-off last bar is no bar.
    if (wanted < static_cast<std::size_t>(std::max(count, 0))) r.skip("bar", r.fields_left());
    return data;
}

HistoricalDataEnd decode_historical_data_end(FieldReader& r) {
    HistoricalDataEnd end;
    end.req_id = r.int32("reqId");
    end.start = r.text("startDateStr");
    end.end = r.text("endDateStr");
    return end;
}

Result<std::string> encode_req_historical_data(std::int32_t req_id, const Contract& c,
                                               const HistoricalRequest& request) {
    if (c.sec_type == "BAG") {
        return Error{ErrorCode::InvalidArgument, "historical data for combo contracts is not supported"};
    }
    FieldWriter w;
    w.int32(msg_out::kReqHistoricalData).int32(req_id);
    write_contract(w, c);
    w.boolean(false)  // includeExpired
        .text(request.end_date_time, "endDateTime")
        .text(request.bar_size, "barSizeSetting")
        .text(request.duration, "durationStr")
        .boolean(request.regular_hours_only)
        .text(request.what_to_show, "whatToShow")
        .int32(request.format_date)
        .boolean(false)  // keepUpToDate: the bars so far, no updates
        .empty();        // chartOptions
    return std::move(w).finish();
}

std::string encode_cancel_historical_data(std::int32_t req_id) {
    FieldWriter w;
    w.int32(msg_out::kCancelHistoricalData).raw("1").int32(req_id);
    return std::move(w).finish().value();
}

}  // namespace tavrik::tws
