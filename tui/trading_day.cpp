#include "tui/trading_day.h"

#include <exception>

#include <date/tz.h>

#include "tui/app.h"

namespace tavrik::tui {

std::pair<int64_t, int64_t> today_order_range_ms(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const int64_t to = time_point_cast<milliseconds>(now).time_since_epoch().count();
    const int64_t fallback = to - 64'800'000;  // 18 hours
    try {
        const date::time_zone* zone = date::locate_zone("America/New_York");
        const auto local = zone->to_local(floor<seconds>(now));
        const auto midnight = date::floor<date::days>(local);
        const date::local_info info = zone->get_info(midnight);
        // Midnight inside a gap or an overlap has no single instant.
        if (info.result != date::local_info::unique) return {fallback, to};
        const date::sys_seconds start{midnight.time_since_epoch() - info.first.offset};
        return {time_point_cast<milliseconds>(start).time_since_epoch().count(), to};
    } catch (const std::exception&) {
        // No time-zone data on this machine: keep the history request usable.
        return {fallback, to};
    }
}

std::pair<int64_t, int64_t> today_order_range_ms(const App& app) { return today_order_range_ms(app.clock()); }

}  // namespace tavrik::tui
