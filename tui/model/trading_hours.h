#pragma once
// A listing's trading hours as the trader reads them: each session in the
// local zone, today's named first. Brokers write them in their own forms —
// TWS as dated sessions in the listing's zone ("20250115:0930-20250115:1600;
// 20250116:CLOSED"), DXtrade as a week's pattern with its zone ("Mon-Fri
// 09:30-16:00 America/New_York"); a form not understood is shown as given.

#include <chrono>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

namespace tavrik::tui {

// The lines of the hours, at most six: "Today  15:30–22:00" (or "closed",
// or "not listed" for dated sessions without today) first, then the
// sessions or the pattern. `zone_name` is the zone the hours are written in
// where the text does not name one (TWS's timeZoneId); `local` the zone
// shown (UTC when null).
std::vector<std::string> trading_hours_lines(const std::string& hours, const std::string& zone_name,
                                             std::chrono::system_clock::time_point now, const date::time_zone* local);

}  // namespace tavrik::tui
