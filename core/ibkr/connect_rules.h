#pragma once
// The rules of opening a TWS session that need no socket: the address and the
// client id to use, the account to make current, and the hint added to a
// failed connect.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"

namespace tavrik::ibkr {

inline constexpr const char* DEFAULT_GATEWAY_ADDRESS = "127.0.0.1:4002";
inline constexpr std::int32_t DEFAULT_CLIENT_ID = 2001;

// Taken and incremented by every connect attempt, successful or not, so that
// a reconnect never collides with a session TWS still holds for the old id.
extern std::atomic<std::uint32_t> CLIENT_ID_OFFSET;

// gateway_address when present (an empty text too), else the default.
std::string gateway_address(const BrokerConfig& broker);

// The configured id (or the default) plus the next offset, wrapping in 32 bits.
std::int32_t take_client_id(const BrokerConfig& broker);

// The configured account when TWS manages it, else the first managed account.
// `managed` is not empty.
std::string choose_account(const std::optional<std::string>& configured, const std::vector<std::string>& managed);

// A readable hint for the client's connect error text; empty when none fits.
std::string connect_error_hint(const std::string& error_text);

// "Failed to connect to TWS/Gateway at {} (client_id={}): {}{}".
std::string connect_failure_text(const std::string& address, std::int32_t client_id, const std::string& error_text);

}  // namespace tavrik::ibkr
