// The gateway's historical bars: reqHistoricalData answered with today's
// one-minute bars of the price walk (MinuteBars), or TWS's refusals.

#include <cmath>

#include <fmt/format.h>

#include "sim/tws/core.h"
#include "sim/tws/messages.h"
#include "sim/tws/wire.h"

namespace tavrik::sim {
namespace {

// A stock request: id, request id, 12 contract fields, includeExpired,
// endDateTime, barSize, duration, useRTH, whatToShow, formatDate,
// keepUpToDate, chartOptions.
constexpr std::size_t kStockRequestFields = 23;

using twsgw::int_at;

}  // namespace

// Walks the instruments inside one market_.with call and notes the last traded price, or the mid
// while nothing has traded. An instrument without a quote is skipped, so its minute gets no bar.
void GatewayCore::record_minute_bars(std::int64_t now) {
    market_.with([&](Book& book) {
        for (const InstrumentSpec& instrument : book.instruments()) {
            if (auto quote = book.quote(instrument.symbol)) {
                minute_bars_.record(instrument.symbol, quote->last.value_or(quote->mid), now);
            }
        }
    });
}

void GatewayCore::on_req_historical_data(GatewayConnection& c, const Fields& f) {
    auto req_id = int_at(f, 1);
    // The size check must precede the plain f[...] reads below, which do not check their index as
    // int_at does.
    if (!req_id || f.size() < kStockRequestFields) return malformed(c, -1);
    const std::int64_t now = now_ms();
    const std::string& symbol = f[3];
    const std::string& sec_type = f[4];
    const std::string& bar_size = f[16];
    const std::string& duration = f[17];
    const auto format_date = int_at(f, 20);
    const auto keep_up_to_date = int_at(f, 21);
    const InstrumentSpec* found = instrument(symbol);
    // An empty security type passes as a stock; anything else but STK is answered like an unknown
    // symbol.
    if (!found || (sec_type != "STK" && !sec_type.empty())) {
        send(c, twsgw::error_message(*req_id, 200, "No security definition has been found for the request", now));
        return;
    }
    if (!options_.historical_data) {
        send(c, twsgw::error_message(*req_id, 162,
                                     "Historical Market Data Service error message:No market data permissions for "
                                     "NASDAQ STK",
                                     now));
        return;
    }
    // The paper market keeps minute bars of today only, and sends no updates.
    if (bar_size != "1 min" || duration != "1 D" || !format_date || (*format_date != 1 && *format_date != 2) ||
        keep_up_to_date.value_or(1) != 0) {
        // A missing or unreadable keepUpToDate counts as 1 and is refused, because the client
        // might otherwise wait for updates that are not sent.
        send(c, twsgw::error_message(*req_id, 321,
                                     fmt::format("Error validating request.-'bK' : cause - only 1 min bars of 1 D "
                                                 "(asked: {} of {})",
                                                 bar_size, duration),
                                     now));
        return;
    }
    // Noting the price now gives the current minute a bar even if the market has not stepped yet.
    // day() needs at least one seen bar of today, since its past is walked back from that bar's
    // open. Each request therefore also adds to the volume of the running minute.
    record_minute_bars(now);
    // The price grid follows the instrument's decimals: precision 2 gives a tick of 0.01.
    const double tick = std::pow(10.0, -found->precision);
    const std::vector<MinuteBar> bars = minute_bars_.day(symbol, now, tick);
    send(c, twsgw::historical_data(*req_id, bars, *format_date));
    // Bars count in epoch minutes and the end message in seconds, hence the factor 60. Without
    // bars, start and end are both the present time.
    const std::int64_t start = bars.empty() ? now / 1000 : bars.front().minute * 60;
    send(c, twsgw::historical_data_end(*req_id, twsgw::bar_time_text(start), twsgw::bar_time_text(now / 1000)));
}

}  // namespace tavrik::sim
