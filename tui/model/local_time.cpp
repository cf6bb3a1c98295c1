/*
 * Finds the zone to display times in and formats instants in it. A null zone stands for UTC
 * throughout, and a failed conversion falls back to UTC too; such times end in "Z" so they are not
 * taken for local ones.
 */
#include "tui/model/local_time.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <sstream>

#include <date/date.h>
#include <date/tz.h>

namespace tavrik::tui {

const date::time_zone* display_zone() {
    try {
        const char* tz = std::getenv("TZ");
        // An unset or empty TZ leaves the choice to the system's zone.
        if (tz && *tz) {
            std::string_view name(tz);
            if (name.front() == ':') name.remove_prefix(1);  // the POSIX ":Area/City" form
            return date::locate_zone(name);
        }
        return date::current_zone();
    } catch (const std::exception&) {
        return nullptr;  // an unknown name or no zone database: UTC, labelled
    }
}

std::string zone_abbreviation(const date::time_zone* zone, std::chrono::system_clock::time_point now) {
    if (!zone) return "UTC";
    try {
        return date::format("%Z", date::make_zoned(zone, std::chrono::floor<std::chrono::seconds>(now)));
    } catch (const std::exception&) {
        return "UTC";
    }
}

std::string local_time_of_day(int64_t epoch_ms, const date::time_zone* zone) {
    // floor rounds towards the past also before 1970, where a plain cast would round up: -1 ms
    // becomes 23:59:59, not 00:00:00.
    const date::sys_seconds instant{std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(epoch_ms))};
    if (!zone) return date::format("%H:%M:%SZ", instant);
    try {
        return date::format("%H:%M:%S", date::make_zoned(zone, instant).get_local_time());
    } catch (const std::exception&) {
        return date::format("%H:%M:%SZ", instant);
    }
}

std::string local_hour_minute(int64_t epoch_ms, const date::time_zone* zone) {
    const std::string time = local_time_of_day(epoch_ms, zone);
    // "09:31:07" or "13:31:07Z": the seconds go, the zone's mark stays.
    if (time.size() < 8) return time;
    // Characters 5 to 7 are the seconds: "13:31:07Z" becomes "13:31Z".
    return time.substr(0, 5) + time.substr(8);
}

std::string local_time_of_day(std::string_view iso_utc, const date::time_zone* zone) {
    // 19 characters reach to the seconds; a fraction or zone suffix after them is ignored and the
    // time is read as UTC.
    if (iso_utc.size() < 19) return std::string(iso_utc);
    std::istringstream in{std::string(iso_utc.substr(0, 19))};
    date::sys_seconds instant;
    in >> date::parse("%Y-%m-%dT%H:%M:%S", instant);
    if (in.fail()) return std::string(iso_utc.substr(11, 8));
    if (!zone) return date::format("%H:%M:%SZ", instant);
    try {
        return date::format("%H:%M:%S", date::make_zoned(zone, instant).get_local_time());
    } catch (const std::exception&) {
        return date::format("%H:%M:%SZ", instant);
    }
}

}  // namespace tavrik::tui
