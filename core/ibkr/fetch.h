#pragma once
// One-off downloads from TWS shared by connect, the stream threads and the
// handle: the positions of an account, all open orders, and the account
// summary figures. None of them fails: trouble gives an empty result (and a
// diagnostic line for positions and open orders).

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ibkr/order_mapping.h"
#include "core/ibkr/tws/client.h"
#include "core/types.h"

namespace tavrik::ibkr {

// The tags asked of the account summary, in the order they are sent.
extern const std::array<const char*, 30> SUMMARY_TAGS;
// The same, comma-joined.
std::string summary_tag_list();

// A position row of `account_id` with a non-zero position → Position;
// rows of other accounts and flat rows → nullopt.
std::optional<Position> position_from_row(const tws::Position& row, const std::string& account_id);

// `row_wait` bounds the wait for each next row of a download.
inline constexpr std::chrono::milliseconds kDefaultRowWait{10'000};

std::vector<Position> fetch_positions(tws::Client& client, const std::string& account_id,
                                      std::chrono::milliseconds row_wait = kDefaultRowWait);
// The open orders of every client and account as TWS describes them: each
// record once, in the order they first arrived, with the latest that came,
// and the latest status of each order.
struct OpenOrderRecords {
    std::vector<tws::OpenOrder> records;
    std::unordered_map<TwsOrderKey, tws::OrderStatus, TwsOrderKeyHash> statuses;
};
OpenOrderRecords fetch_open_order_records(tws::Client& client, std::chrono::milliseconds row_wait = kDefaultRowWait);
// The open orders of every client and account, each once, in the order they
// first arrived, with the latest record and status that came for it.
std::vector<Order> fetch_open_orders(tws::Client& client, std::chrono::milliseconds row_wait = kDefaultRowWait);
// nullopt when no numeric row for the account came back.
std::optional<AccountMetrics> fetch_account_summary(tws::Client& client, const std::string& account_id,
                                                    std::chrono::milliseconds row_wait = kDefaultRowWait);

}  // namespace tavrik::ibkr
