#pragma once
// Broker times are UTC ("2024-05-01T13:45:07Z"); the trader reads them in
// the local time of the machine (the TZ environment variable, else the
// system's zone).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace tavrik::tui {

// The zone times are shown in: TZ when it names a known zone, else the
// system's; null when neither can be found (times are then shown in UTC).
const date::time_zone* display_zone();

// The time of day of an ISO 8601 UTC timestamp in `zone` ("09:45:07"), or,
// without a zone, in UTC marked as such ("13:45:07Z"). A text that is not
// such a timestamp is returned whole ("pending").
std::string local_time_of_day(std::string_view iso_utc, const date::time_zone* zone);

// The zone's abbreviation at `now` ("EDT", "CET", "UTC"), which the screen
// puts beside its times; "UTC" without a zone.
std::string zone_abbreviation(const date::time_zone* zone, std::chrono::system_clock::time_point now);

// The same for an instant in epoch milliseconds (the chart's bucket times).
std::string local_time_of_day(int64_t epoch_ms, const date::time_zone* zone);
// Hours and minutes only ("09:31", "13:31Z"): what the watchlist's change
// is measured since.
std::string local_hour_minute(int64_t epoch_ms, const date::time_zone* zone);

}  // namespace tavrik::tui
