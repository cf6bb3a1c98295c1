#include "tui/model/orders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace tavrik::tui {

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

// Sorting ten thousand orders every time one changes must not chase their
// scattered time texts at every comparison. Each key is reduced to the 8
// bytes that follow the prefix all keys share (for one day's timestamps: the
// time of day) as one big-endian number; only keys equal in those bytes
// compare their texts. Zero padding keeps the number order equal to the text
// order.
struct SortEntry {
    uint64_t prefix;
    uint32_t index;
};

struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
        const size_t first = std::hash<std::string_view>{}(key.first);
        return first ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ull + (first << 6) + (first >> 2));
    }
};

uint64_t key_bytes(std::string_view key, size_t from) {
    uint64_t value = 0;
    for (size_t i = from; i < from + 8; ++i) value = (value << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return value;
}

size_t shared_prefix(const std::vector<std::string_view>& keys) {
    if (keys.empty()) return 0;
    const std::string_view first = keys.front();
    size_t shared = first.size();
    for (const std::string_view key : keys) {
        const size_t limit = std::min(shared, key.size());
        size_t i = 0;
        while (i < limit && key[i] == first[i]) ++i;
        shared = i;
    }
    return shared;
}

}  // namespace

int compare_order_ids(std::string_view a, std::string_view b) {
    const auto digits_only = [](std::string_view id) {
        return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (digits_only(a) && digits_only(b)) {
        while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
        while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

std::vector<const Order*> sorted_orders(std::vector<const Order*> orders) {
    std::vector<std::string_view> keys;
    keys.reserve(orders.size());
    for (const Order* order : orders) keys.push_back(order_sort_key(*order));

    const size_t shared = shared_prefix(keys);
    std::vector<SortEntry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) entries[i] = {key_bytes(keys[i], shared), uint32_t(i)};
    // Newest first; equal keys by orderId, the later id first, then in their
    // given order.
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        if (a.prefix != b.prefix) return a.prefix > b.prefix;
        if (const int by_text = keys[a.index].compare(keys[b.index]); by_text != 0) return by_text > 0;
        const std::string_view id_a = orders[a.index]->orderId ? *orders[a.index]->orderId : std::string_view{};
        const std::string_view id_b = orders[b.index]->orderId ? *orders[b.index]->orderId : std::string_view{};
        if (const int by_id = compare_order_ids(id_a, id_b); by_id != 0) return by_id > 0;
        return a.index < b.index;
    });

    std::vector<const Order*> out;
    out.reserve(orders.size());
    for (const SortEntry& entry : entries) out.push_back(orders[entry.index]);
    return children_under_parents(std::move(out));
}

std::vector<const Order*> children_under_parents(std::vector<const Order*> orders) {
    const auto has_parent = [](const Order* order) { return order->parentOrderId && !order->parentOrderId->empty(); };
    if (std::none_of(orders.begin(), orders.end(), has_parent)) return orders;

    // Orders that others can hang on: those listed that hang on nothing
    // themselves. One level only, so that no chain of ids can loop.
    std::unordered_map<std::pair<std::string_view, std::string_view>, size_t, PairHash> parents;
    for (size_t i = 0; i < orders.size(); ++i) {
        const Order& order = *orders[i];
        if (has_parent(&order) || !order.orderId) continue;
        parents.try_emplace({*order.account, *order.orderId}, i);
    }
    // Each parent's children, in the order they are listed.
    std::vector<std::vector<const Order*>> children(orders.size());
    std::vector<bool> nested(orders.size(), false);
    for (size_t i = 0; i < orders.size(); ++i) {
        const Order& order = *orders[i];
        if (!has_parent(&order)) continue;
        const auto parent = parents.find({*order.account, *order.parentOrderId});
        if (parent == parents.end()) continue;  // its parent is not listed: the child stands alone
        children[parent->second].push_back(&order);
        nested[i] = true;
    }
    std::vector<const Order*> out;
    out.reserve(orders.size());
    for (size_t i = 0; i < orders.size(); ++i) {
        if (nested[i]) continue;
        out.push_back(orders[i]);
        out.insert(out.end(), children[i].begin(), children[i].end());
    }
    return out;
}

bool listed_under_parent(const std::vector<const Order*>& orders, size_t row) {
    const auto has_parent = [](const Order& order) { return order.parentOrderId && !order.parentOrderId->empty(); };
    if (row >= orders.size() || !has_parent(*orders[row])) return false;
    const Order& child = *orders[row];
    for (size_t above = row; above-- > 0;) {
        const Order& order = *orders[above];
        if (*order.account != *child.account) return false;
        if (order.orderId && *order.orderId == *child.parentOrderId) return !has_parent(order);
        if (!has_parent(order) || *order.parentOrderId != *child.parentOrderId) return false;  // not a sibling
    }
    return false;
}

}  // namespace tavrik::tui
