/*
 * Reads, words and checks short locates for the window that lists them. The expiry text of an
 * offer is parsed into a time point, from which the seconds left follow; the displayed text, the
 * lapse test and the accept check all rest on that one count, so they agree for the same `now`.
 * Nothing is stored between calls: the caller passes the time and keeps the locates alive.
 */
#include "tui/model/short_locates.h"

#include <algorithm>
#include <cmath>

#include <date/date.h>
#include <fmt/format.h>

namespace tavrik::tui {

namespace {

// The digits of text[at, at + count) as a number; absent unless all are digits.
std::optional<int> digits(const std::string& text, size_t at, size_t count) {
    // There is no bounds check here: the caller must have made sure that the text reaches at +
    // count.
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "2024-05-01T13:27:38Z" read by hand: every window frame reads each offer's expiry.
std::optional<TimePoint> expiry_of(const ShortLocateRequest& locate) {
    if (!locate.quote) return std::nullopt;
    const std::string& text = locate.quote->expiresAt;
    // The first 19 characters hold the date and time down to the second, so this length check
    // covers every index read below.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // Second 60 is let through for a leap second; in the sum below it lands on the start of the
    // next minute.
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const date::year_month_day ymd{date::year{*year}, date::month(unsigned(*month)), date::day(unsigned(*day))};
    // The digits alone can still name a day that does not exist, such as 30 February; that is
    // sorted out before the conversion to days.
    if (!ymd.ok()) return std::nullopt;
    // The sum counts from midnight UTC of that day, on the same system clock as `now`.
    return date::sys_days{ymd} + std::chrono::hours(*hour) + std::chrono::minutes(*minute) + std::chrono::seconds(*second);
}

std::string name_of(const ShortLocateRequest& locate) {
    return fmt::format("Locate {} {} ×{}", locate.id, locate.symbol, locate.requestedQuantity);
}

std::string offer_text(const ShortLocateRequest& locate, TimePoint now) {
    // Dereferenced without a test: locate_text calls this only when the locate has a quote.
    const ShortLocateQuote& quote = *locate.quote;
    // An offer for fewer shares than asked says how many.
    const std::string shares = quote.quantity == locate.requestedQuantity ? "" : fmt::format(" ×{}", quote.quantity);
    std::string text = fmt::format("offer{} {}/share, {:.2f} total", shares, per_share_text(quote.price), quote.total);
    const std::optional<int64_t> left = offer_seconds_left(locate, now);
    // An expiry that is missing or does not read leaves the offer without a time note rather than
    // calling it expired.
    if (!left) return text;
    return *left > 0 ? fmt::format("{}, expires in {} s", text, *left) : text + ", expired";
}

}  // namespace

std::optional<int64_t> offer_seconds_left(const ShortLocateRequest& locate, TimePoint now) {
    const std::optional<TimePoint> expiry = expiry_of(locate);
    if (!expiry) return std::nullopt;
    // Rounding up keeps 0 for the moment of expiry itself: with 0.2 s left this is still 1, so the
    // offer does not count as lapsed early.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*expiry - now).count();
    return std::max<int64_t>(0, left);
}

bool offer_lapsed(const ShortLocateRequest& locate, TimePoint now) {
    const std::optional<int64_t> left = offer_seconds_left(locate, now);
    // Without a readable expiry the offer never counts as lapsed here.
    return left && *left == 0;
}

std::string per_share_text(double price) {
    // Four decimals are written first, then trailing zeros go while more than two decimals remain:
    // 0.03 starts as "0.0300" and ends as "0.03", 0.5 ends as "0.50", and 0.0826 keeps all four.
    std::string text = fmt::format("{:.4f}", price);
    while (text.size() > 1 && text.back() == '0' && text.find('.') + 3 < text.size()) text.pop_back();
    return text;
}

std::string locate_text(const ShortLocateRequest& locate, TimePoint now) {
    const std::string name = name_of(locate);
    switch (locate.status) {
        case ShortLocateStatus::Pending: return name + ": pending";
        case ShortLocateStatus::Quoted:
            // A locate can be marked quoted and still carry no quote; it then shows the bare
            // status.
            return locate.quote ? fmt::format("{}: {}", name, offer_text(locate, now)) : name + ": quoted";
        case ShortLocateStatus::Accepted: return name + ": accepted";
        case ShortLocateStatus::Declined: return name + ": declined";
        case ShortLocateStatus::Expired: return name + ": expired";
        case ShortLocateStatus::Failed: return name + ": refused by the platform";
    }
    return name;
}

std::vector<const ShortLocateRequest*> listed_locates(const std::vector<ShortLocateRequest>& locates) {
    std::vector<const ShortLocateRequest*> out;
    // The pointers refer into the caller's vector and dangle once it is destroyed or reallocates.
    // Walking backwards gives newest first only if locates are appended as they arrive.
    for (auto it = locates.rbegin(); it != locates.rend(); ++it) out.push_back(&*it);
    return out;
}

const ShortLocateRequest* find_locate(const std::vector<ShortLocateRequest>& locates, const std::string& id) {
    const auto found = std::find_if(locates.begin(), locates.end(), [&](const ShortLocateRequest& l) { return l.id == id; });
    return found == locates.end() ? nullptr : &*found;
}

std::optional<std::string> why_not_accept(const ShortLocateRequest* selected, TimePoint now) {
    if (!selected) return "Select a locate first (↑/↓)";
    // The status alone is not enough, as accepting needs an actual quote; the expiry is looked at
    // only after this has passed.
    if (selected->status != ShortLocateStatus::Quoted || !selected->quote) {
        return fmt::format("Locate {} is {}: no offer to accept", selected->id, to_string(selected->status));
    }
    if (offer_lapsed(*selected, now)) return fmt::format("Locate {}'s offer has expired: it cannot be accepted", selected->id);
    return std::nullopt;
}

std::optional<std::string> why_not_decline(const ShortLocateRequest* selected) {
    if (!selected) return "Select a locate first (↑/↓)";
    // Neither the quote nor the time is checked, so an offer that has lapsed but is still marked
    // quoted can be declined.
    if (selected->status != ShortLocateStatus::Quoted) {
        return fmt::format("Locate {} is {}: no offer to decline", selected->id, to_string(selected->status));
    }
    return std::nullopt;
}

LocateQuantity locate_quantity(const std::string& typed) {
    // Nine digits at most keep std::stoll from throwing on overflow; signs, spaces and decimal
    // points fail the digit test.
    const bool digits = !typed.empty() && typed.size() <= 9 &&
                        std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return {0, "Type a whole number of shares to locate"};
    const int64_t shares = std::stoll(typed);
    // Input such as "000" passes the digit test and is turned down here.
    if (shares <= 0) return {0, "Type a whole number of shares to locate"};
    return {shares, {}};
}

}  // namespace tavrik::tui
