/*
 * Holds the decisions of a connect that work on plain values: which address, client id and account
 * to use, and how a failure reads. The client id offset is the one piece of shared state and lives
 * as long as the process.
 */
#include "core/ibkr/connect_rules.h"

#include <algorithm>

#include <fmt/format.h>

namespace tavrik::ibkr {

std::atomic<std::uint32_t> CLIENT_ID_OFFSET{0};

std::string gateway_address(const BrokerConfig& broker) {
    return broker.gateway_address.value_or(DEFAULT_GATEWAY_ADDRESS);
}

std::int32_t take_client_id(const BrokerConfig& broker) {
    // fetch_add returns the value before the increment and is atomic, so simultaneous connects get
    // different offsets. With the default base 2001 the first attempt uses 2001, the second 2002.
    const std::uint32_t offset = CLIENT_ID_OFFSET.fetch_add(1);
    // The sum is unsigned because signed overflow would be undefined.
    const auto base = static_cast<std::uint32_t>(broker.client_id.value_or(DEFAULT_CLIENT_ID));
    return static_cast<std::int32_t>(base + offset);
}

std::string choose_account(const std::optional<std::string>& configured, const std::vector<std::string>& managed) {
    if (configured && std::find(managed.begin(), managed.end(), *configured) != managed.end()) return *configured;
    return managed.front();
}

std::string connect_error_hint(const std::string& error_text) {
    const auto contains = [&](const char* part) { return error_text.find(part) != std::string::npos; };
    // Matching is case-sensitive and the first group that fits wins. Each hint begins with a space
    // and a dash because it is appended directly to the error text.
    if (contains("fill whole buffer") || contains("connection reset")) {
        return " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
               "Check that TWS is running and API connections are enabled.";
    }
    if (contains("Connection refused") || contains("No connection")) {
        return " \u2014 is TWS/Gateway running and accepting API connections?";
    }
    return {};
}

std::string connect_failure_text(const std::string& address, std::int32_t client_id, const std::string& error_text) {
    return fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}", address, client_id, error_text,
                       connect_error_hint(error_text));
}

}  // namespace tavrik::ibkr
