#pragma once
// The configuration file (~/.config/tavrik/config.toml) and its defaults.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrik {

enum class BrokerType { DxTrade, Ibkr };

// "dxtrade" / "ibkr" as written in the file.
const char* to_config_string(BrokerType type);
// "dxTrade" / "IBKR" as shown on screen.
const char* display_name(BrokerType type);

struct BrokerConfig {
    BrokerType broker_type = BrokerType::DxTrade;
    std::string base_url;
    std::optional<std::string> gateway_address;
    std::optional<int32_t> client_id;
    // IBKR only: the kind of quotes asked of TWS, 1 live, 2 frozen, 3 live
    // where subscribed and delayed otherwise (the default), 4 delayed frozen.
    std::optional<int32_t> market_data_type;
    // IBKR only: how many quotes may stream at once (the account's market
    // data lines); the watchlist asks for no more than this.
    std::optional<int32_t> max_market_data_lines;
    static constexpr int32_t kDefaultMarketDataLines = 50;
    int32_t market_data_lines() const { return max_market_data_lines.value_or(kDefaultMarketDataLines); }
    // DXtrade: a PEM file of CA certificates trusted next to the system's
    // roots (a company TLS proxy, a platform with a private CA).
    std::optional<std::string> ca_file;
    // Read only, for the migration into the key store; never written.
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
    std::optional<std::string> id;
    bool allow_live = false;
    // Fat-finger guard: an order above either limit is refused before it is
    // sent. Absent or 0 means no limit. The value is quantity × price in the
    // account's currency.
    std::optional<double> max_order_quantity;
    std::optional<double> max_order_value;
    // A price-based hotkey refuses a quote older than this many seconds;
    // absent means kDefaultMaxQuoteAgeS, 0 turns the check off.
    std::optional<uint64_t> max_quote_age_s;

    static constexpr uint64_t kDefaultMaxQuoteAgeS = 10;
    uint64_t quote_age_limit_s() const { return max_quote_age_s.value_or(kDefaultMaxQuoteAgeS); }

    bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
    uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;
    // The price chart's characters: "braille" (absent: the default) or "blocks".
    std::optional<std::string> chart_style;

    bool operator==(const TuiConfig&) const = default;
};

// Symbols whose quotes are shown side by side, in this order.
struct WatchlistConfig {
    std::vector<std::string> symbols;
    bool operator==(const WatchlistConfig&) const = default;
};

struct HotkeyBinding {
    std::string key;
    std::string action;
    std::optional<double> quantity;
    std::optional<double> price_offset;

    bool operator==(const HotkeyBinding&) const = default;
};

std::vector<HotkeyBinding> default_hotkeys();

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    WatchlistConfig watchlist;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;

    // Writes the file atomically (temporary file in the same directory, then
    // rename). An absent or empty path means default_config_path().
    Status save(const std::optional<std::string>& path) const;

    bool operator==(const Config&) const = default;
};

// $HOME/.config/tavrik/config.toml; "Cannot determine home directory" without HOME.
Result<std::filesystem::path> default_config_path();

Result<Config> load_config(const std::filesystem::path& path);

// Parses configuration text; `name` is the path shown in error messages.
Result<Config> parse_config(const std::string& text, const std::string& name);

// The TOML text that save() writes.
Result<std::string> serialize_config(const Config& config);

// Moves plain-text credentials out of the loaded configuration into the key
// store and rewrites the file without them. Reports nothing, whatever happens.
void migrate_credentials(Config& config, const std::filesystem::path& loaded_from);

}  // namespace tavrik
