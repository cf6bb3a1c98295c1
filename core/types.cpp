#include "core/types.h"

#include <string_view>
#include <unordered_map>

#include <date/date.h>
#include <fmt/format.h>

namespace tavrik {

const char* to_string(ShortLocateStatus status) {
    switch (status) {
        case ShortLocateStatus::Pending: return "Pending";
        case ShortLocateStatus::Quoted: return "Quoted";
        case ShortLocateStatus::Accepted: return "Accepted";
        case ShortLocateStatus::Declined: return "Declined";
        case ShortLocateStatus::Expired: return "Expired";
        case ShortLocateStatus::Failed: return "Failed";
    }
    return "Unknown";
}

namespace {
constexpr int64_t kSecondsPerDay = 86'400;

// Order times are compared as text, which orders them correctly only while the
// year has exactly four digits; anything outside 0000..9999 has no text form.
constexpr date::year kFirstYear{0};
constexpr date::year kLastYear{9999};

int64_t day_number(date::year_month_day day) {
    return date::sys_days{day}.time_since_epoch().count();
}
}  // namespace

std::string epoch_ms_to_iso(int64_t ms) {
    const int64_t seconds = ms / 1000;  // truncates toward zero
    if (ms % 1000 < 0) return {};

    // Floor division, so that -1 s is the last second of the previous day.
    int64_t days = seconds / kSecondsPerDay;
    int64_t second_of_day = seconds % kSecondsPerDay;
    if (second_of_day < 0) {
        second_of_day += kSecondsPerDay;
        days -= 1;
    }

    static const int64_t first_day = day_number(kFirstYear / date::January / 1);
    static const int64_t last_day = day_number(kLastYear / date::December / 31);
    if (days < first_day || days > last_day) return {};

    const date::year_month_day ymd{date::sys_days{date::days{static_cast<int>(days)}}};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

void share_equal_text(std::vector<Order>& orders) {
    // Views into the first text of each value, which stays where it is.
    std::unordered_map<std::string_view, const Text*> first;
    const auto share = [&](Text& text) {
        if (text->size() <= Text::kInlineCapacity) return;
        const auto [it, inserted] = first.try_emplace(*text, &text);
        if (!inserted) text = *it->second;
    };
    for (Order& order : orders) {
        for (Text* text : {&order.account, &order.orderId, &order.orderCode, &order.clientOrderId, &order.actionCode,
                           &order.type, &order.instrument, &order.status, &order.side, &order.tif, &order.issueTime,
                           &order.transactionTime, &order.orderChainId, &order.timeInForce, &order.instruments})
            share(*text);
        if (!order.legs) continue;
        for (OrderLeg& leg : *order.legs) {
            share(leg.instrument);
            share(leg.positionEffect);
        }
    }
}

Text order_key(const Order& order) {
    if (order.orderChainId) return order.orderChainId;
    return order.orderId;
}

}  // namespace tavrik
