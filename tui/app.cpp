#include "tui/app.h"

#include <algorithm>
#include <array>

#include "tui/connection.h"

namespace tavrik::tui {

App::App(Config config_in)
    : config(std::move(config_in)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms),
      connector(adapter_connect),
      clock([] { return std::chrono::system_clock::now(); }) {}

void App::sync_session_orders() {
    for (const Order& order : state.orders) {
        std::optional<std::string> key = order_key(order);
        if (!key || key->empty()) continue;
        auto [it, inserted] = session_orders.try_emplace(std::move(*key), order);
        // Assigning over the stored version reuses its string buffers, which
        // keeps this cheap when it runs every turn.
        if (!inserted && !(it->second == order)) it->second = order;
    }
}

bool is_done_status(std::string_view status) {
    static constexpr std::array<std::string_view, 6> kDone = {"FILLED",   "COMPLETED", "CANCELLED",
                                                               "CANCELED", "REJECTED",  "EXPIRED"};
    return std::find(kDone.begin(), kDone.end(), status) != kDone.end();
}

std::string_view order_sort_key(const Order& order) {
    if (order.transactionTime) return *order.transactionTime;
    if (order.issueTime) return *order.issueTime;
    return {};
}

std::vector<const Order*> sorted_orders(const SessionOrders& orders) {
    // Sort (key, order) pairs so the comparison does not chase two pointers
    // and re-derive the key each time.
    std::vector<std::pair<std::string_view, const Order*>> keyed;
    keyed.reserve(orders.size());
    for (const auto& [key, order] : orders) keyed.emplace_back(order_sort_key(order), &order);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<const Order*> out;
    out.reserve(keyed.size());
    for (const auto& entry : keyed) out.push_back(entry.second);
    return out;
}

}  // namespace tavrik::tui
