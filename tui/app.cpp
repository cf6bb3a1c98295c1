#include "tui/app.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tui/connection.h"
#include "tui/view/realised_pnl.h"

namespace tavrik::tui {

App::App(Config config_in)
    : config(std::move(config_in)),
      config_editor(ConfigEditor::from_config(config)),
      refresh_ms(config.tui.refresh_ms),
      connector(adapter_connect),
      clock([] { return std::chrono::system_clock::now(); }) {
    ThemeChoice chosen = choose_theme(config.theme, colour_available);
    theme = chosen.theme;
    if (chosen.note) status_message = std::move(*chosen.note);
}

void SessionOrders::upsert(const std::string& key, const Order& order) {
    auto [it, inserted] = map_.try_emplace(key, order);
    if (inserted) {
        ++generation_;
    } else if (!(it->second == order)) {
        // Assigning over the stored version reuses its string buffers.
        it->second = order;
        ++generation_;
    }
}

Order& SessionOrders::operator[](const std::string& key) {
    ++generation_;
    return map_[key];
}

void SessionOrders::clear() {
    map_.clear();
    ++generation_;
}

void App::sync_session_orders() {
    for (const Order& order : state.orders) {
        const std::optional<std::string> key = order_key(order);
        if (key && !key->empty()) session_orders.upsert(*key, order);
    }
}

const std::vector<const Order*>& App::listed_orders() const {
    if (order_views_.sorted_for != session_orders.generation()) {
        order_views_.sorted = sorted_orders(session_orders);
        order_views_.sorted_for = session_orders.generation();
    }
    return order_views_.sorted;
}

const std::unordered_map<std::string, double>& App::listed_pnl() const {
    if (order_views_.pnl_for != session_orders.generation()) {
        order_views_.pnl = realised_pnl(listed_orders());
        order_views_.pnl_for = session_orders.generation();
    }
    return order_views_.pnl;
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

namespace {

// Sorting ten thousand orders every frame must not chase their scattered
// time texts at every comparison. Each key is reduced to the 8 bytes that
// follow the prefix all keys share (for one day's timestamps: the time of
// day) as one big-endian number; only keys equal in those bytes compare
// their texts. Zero padding keeps the number order equal to the text order.
struct SortEntry {
    uint64_t prefix;
    uint32_t index;
};

uint64_t key_bytes(std::string_view key, size_t from) {
    uint64_t value = 0;
    for (size_t i = from; i < from + 8; ++i) value = (value << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return value;
}

size_t shared_prefix(const std::vector<std::pair<std::string_view, const Order*>>& keyed) {
    if (keyed.empty()) return 0;
    const std::string_view first = keyed.front().first;
    size_t shared = first.size();
    for (const auto& [key, order] : keyed) {
        const size_t limit = std::min(shared, key.size());
        size_t i = 0;
        while (i < limit && key[i] == first[i]) ++i;
        shared = i;
    }
    return shared;
}

}  // namespace

std::vector<const Order*> sorted_orders(const SessionOrders& orders) {
    std::vector<std::pair<std::string_view, const Order*>> keyed;
    keyed.reserve(orders.size());
    for (const auto& [key, order] : orders) keyed.emplace_back(order_sort_key(order), &order);

    const size_t shared = shared_prefix(keyed);
    std::vector<SortEntry> entries(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) entries[i] = {key_bytes(keyed[i].first, shared), uint32_t(i)};
    // Newest first; equal keys keep the map's order (the index breaks ties).
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        if (a.prefix != b.prefix) return a.prefix > b.prefix;
        const int by_text = keyed[a.index].first.compare(keyed[b.index].first);
        return by_text != 0 ? by_text > 0 : a.index < b.index;
    });

    std::vector<const Order*> out;
    out.reserve(keyed.size());
    for (const SortEntry& entry : entries) out.push_back(keyed[entry.index].second);
    return out;
}

}  // namespace tavrik::tui
