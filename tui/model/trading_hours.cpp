/*
 * Reads a listing's hours text and writes it as a few display lines in the local zone.
 * trading_hours_lines tries the weekly pattern first, then the dated sessions if their zone is
 * known, and otherwise returns the text as given. The parsers signal a form they cannot read with
 * an absent result, which is what moves control to the next attempt. Times pass from wall time in
 * the listing's zone to an instant, and from there to wall time in the local zone.
 */
#include "tui/model/trading_hours.h"

#include <array>
#include <exception>
#include <optional>
#include <regex>
#include <sstream>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace tavrik::tui {

namespace {

using date::sys_seconds;

// Counts the "Today" line too, so at most five dated sessions follow it.
constexpr size_t kMostLines = 6;
// Sunday comes first because the index is compared with c_encoding(), where Sunday is 0.
constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const date::time_zone* zone_named(const std::string& name) {
    if (name.empty()) return nullptr;
    try {
        // locate_zone throws for an unknown name; the null returned instead tells the callers to
        // give up on the form.
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;  // a zone the database does not know: the hours are shown as given
    }
}

// The local (wall) time of an instant in `zone`, UTC without one.
date::local_seconds wall_time(sys_seconds instant, const date::time_zone* zone) {
    // Without a zone the same count of seconds is simply relabelled as wall time.
    if (!zone) return date::local_seconds{instant.time_since_epoch()};
    return date::make_zoned(zone, instant).get_local_time();
}

sys_seconds instant_of(date::local_seconds wall, const date::time_zone* zone) {
    if (!zone) return sys_seconds{wall.time_since_epoch()};
    // When clocks go back, a wall time can occur twice, and make_zoned would throw without a
    // choice; the first occurrence is taken. A time skipped when clocks go forward becomes the
    // moment of the change.
    return date::make_zoned(zone, wall, date::choose::earliest).get_sys_time();
}

std::string hour_minute(sys_seconds instant, const date::time_zone* local) {
    return date::format("%H:%M", wall_time(instant, local));
}

date::sys_days local_day(sys_seconds instant, const date::time_zone* local) {
    // The result is a calendar date held in a sys_days, not the instant of local midnight; use it
    // only to compare and print dates.
    return date::sys_days{date::floor<date::days>(wall_time(instant, local)).time_since_epoch()};
}

// One dated entry; start and end are either both set or both absent.
struct Session {
    date::local_days day;                  // the listing's date of the session
    std::optional<date::local_seconds> start, end;  // absent: closed that day
};

// "20250115:0930-20250115:1600" or "20250115:CLOSED" in the listing's zone.
std::optional<Session> dated_session(const std::string& text) {
    static const std::regex open(R"((\d{8}):(\d{4})-(\d{8}):(\d{4}))");
    static const std::regex closed(R"((\d{8}):CLOSED)");
    auto wall = [](const std::string& day, const std::string& hm) -> std::optional<date::local_seconds> {
        // Date and time are parsed as one string, so digits that form no real date, such as month
        // 13, fail here although the regex let them through.
        std::istringstream in(day + hm);
        date::local_seconds out;
        in >> date::parse("%Y%m%d%H%M", out);
        if (in.fail()) return std::nullopt;
        return out;
    };
    std::smatch m;
    if (std::regex_match(text, m, open)) {
        const auto start = wall(m[1], m[2]);
        const auto end = wall(m[3], m[4]);
        if (!start || !end) return std::nullopt;
        // A session running past midnight belongs to the date it starts on.
        return Session{date::floor<date::days>(*start), start, end};
    }
    if (std::regex_match(text, m, closed)) {
        // The midnight is filler that lets a closed day use the same parser.
        const auto day = wall(m[1], "0000");
        if (!day) return std::nullopt;
        return Session{date::floor<date::days>(*day), std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

std::vector<std::string> split_sessions(const std::string& hours) {
    std::vector<std::string> out;
    std::string part;
    // The added semicolon flushes the last entry; empty entries are skipped, so a trailing
    // semicolon in the text does no harm.
    for (char c : hours + ";") {
        if (c == ';') {
            if (!part.empty()) out.push_back(part);
            part.clear();
        } else if (c != ' ') {
            part += c;
        }
    }
    return out;
}

std::string span(sys_seconds start, sys_seconds end, const date::time_zone* local) {
    return fmt::format("{}–{}", hour_minute(start, local), hour_minute(end, local));
}

std::optional<std::vector<std::string>> dated_lines(const std::string& hours, const date::time_zone* zone,
                                                    sys_seconds now, const date::time_zone* local) {
    std::vector<Session> sessions;
    for (const std::string& text : split_sessions(hours)) {
        std::optional<Session> session = dated_session(text);
        // One unreadable entry rejects the whole text, so the trader never sees a schedule with a
        // day silently left out.
        if (!session) return std::nullopt;
        sessions.push_back(*session);
    }
    if (sessions.empty()) return std::nullopt;
    const date::sys_days today = local_day(now, local);
    std::optional<std::string> today_line;
    std::vector<std::string> lines;
    for (const Session& s : sessions) {
        std::string text;
        // A closed day has no instant to convert, so it keeps the listing's date.
        date::sys_days day{s.day.time_since_epoch()};
        if (s.start && s.end) {
            const sys_seconds start = instant_of(*s.start, zone), end = instant_of(*s.end, zone);
            // The local date can differ from the listing's: a start at 18:00 in New York on 15
            // January is 08:00 on the 16th in Tokyo.
            day = local_day(start, local);
            text = span(start, end, local);
        } else {
            text = "closed";
        }
        // The first entry for today wins; a second session on the same day still gets its own line
        // below.
        if (day == today && !today_line) today_line = "Today  " + text;
        lines.push_back(fmt::format("{}  {}", date::format("%a %d %b", day), text));
    }
    // Placed first so that the later cut to kMostLines cannot drop it.
    lines.insert(lines.begin(), today_line.value_or("Today  not listed"));
    return lines;
}

// "Mon-Fri 09:30-16:00 America/New_York": today's session, if the pattern
// has one today in its zone, then the pattern as given.
std::optional<std::vector<std::string>> weekly_lines(const std::string& hours, sys_seconds now,
                                                     const date::time_zone* local) {
    static const std::regex pattern(R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat)(?:-(Sun|Mon|Tue|Wed|Thu|Fri|Sat))? (\d\d):(\d\d)-(\d\d):(\d\d) (\S+))");
    std::smatch m;
    if (!std::regex_match(hours, m, pattern)) return std::nullopt;
    const date::time_zone* zone = zone_named(m[7]);
    if (!zone) return std::nullopt;
    auto day_index = [](const std::string& name) {
        for (unsigned i = 0; i < kDays.size(); ++i) {
            if (name == kDays[i]) return i;
        }
        return 0u;
    };
    const unsigned first = day_index(m[1]);
    const unsigned last = m[2].matched ? day_index(m[2]) : first;
    // The pattern's weekdays are the listing's, so today is judged in its zone, not the local one.
    const date::local_days listing_today = date::floor<date::days>(wall_time(now, zone));
    const unsigned weekday = date::weekday{listing_today}.c_encoding();
    // A range may wrap round the week's end: Fri-Mon is 5 to 1, so Saturday (6) and Monday (1)
    // match but Wednesday (3) does not.
    const bool trades_today = first <= last ? weekday >= first && weekday <= last : weekday >= first || weekday <= last;
    auto at = [&](int hour, int minute) {
        return instant_of(listing_today + std::chrono::hours(hour) + std::chrono::minutes(minute), zone);
    };
    std::string today = "Today  closed";
    if (trades_today) {
        // For 09:30-16:00 in New York on 15 January, a null local zone gives 14:30–21:00.
        today = "Today  " + span(at(std::stoi(m[3]), std::stoi(m[4])), at(std::stoi(m[5]), std::stoi(m[6])), local);
    }
    return std::vector<std::string>{today, hours};
}

}  // namespace

std::vector<std::string> trading_hours_lines(const std::string& hours, const std::string& zone_name,
                                             std::chrono::system_clock::time_point now, const date::time_zone* local) {
    const sys_seconds at = std::chrono::floor<std::chrono::seconds>(now);
    std::optional<std::vector<std::string>> lines;
    try {
        // The weekly form names its own zone, so it is tried before zone_name is looked at.
        lines = weekly_lines(hours, at, local);
        if (!lines) {
            const date::time_zone* zone = zone_named(zone_name);
            if (zone) lines = dated_lines(hours, zone, at, local);
        }
    } catch (const std::exception&) {
        lines.reset();  // a time the zone cannot place: shown as given
    }
    if (!lines) {
        std::vector<std::string> as_given{hours};
        // These times are not converted, so the zone's name goes with them.
        if (!zone_name.empty()) as_given.push_back("(" + zone_name + ")");
        return as_given;
    }
    if (lines->size() > kMostLines) lines->resize(kMostLines);
    return *lines;
}

}  // namespace tavrik::tui
