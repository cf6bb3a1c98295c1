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
    // The day's loss at which only closing orders may go (a positive amount
    // of the account's currency; the lock is on at a day's P&L of −limit or
    // below). Absent or 0 means no limit.
    std::optional<double> max_daily_loss;

    static constexpr uint64_t kDefaultMaxQuoteAgeS = 10;
    uint64_t quote_age_limit_s() const { return max_quote_age_s.value_or(kDefaultMaxQuoteAgeS); }

    bool operator==(const AccountConfig&) const = default;
};

// How a fill or a reject is signalled: the terminal bell, the order's row
// shown reversed for a moment, both, or nothing.
enum class AlertMode { Bell, Flash, Both, Off };

// "bell" / "flash" / "both" / "off" as written in the file.
const char* to_config_string(AlertMode mode);

struct TuiConfig {
    uint64_t refresh_ms = 100;
    std::optional<std::string> debug_log;
    AlertMode alerts = AlertMode::Flash;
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
    // bracket_buy / bracket_sell: the stop's distance from the entry
    // (required), the target's (optional), and the money risked down to the
    // stop, which sizes the entry in place of `quantity`.
    std::optional<double> stop_offset{};
    std::optional<double> target_offset{};
    std::optional<double> risk{};
    // stop_position: the stop's price itself, in place of stop_offset from
    // the position's average price. trail_position: the trail, as an amount
    // or as a percent of the price (one of the two).
    std::optional<double> price{};
    std::optional<double> trail_amount{};
    std::optional<double> trail_percent{};

    bool operator==(const HotkeyBinding&) const = default;
};

// The six trading bindings and the panic key ("Shift+P": a plain character
// every terminal passes through, unlike Ctrl+S/Ctrl+Q, which many take for
// flow control).
std::vector<HotkeyBinding> default_hotkeys();

// What is wrong with a bracket binding's settings (a missing or non-positive
// stop_offset, a non-positive target_offset or risk, risk and quantity both
// given), or nothing; other actions have nothing to check here. A binding
// with a problem is reported at start-up and its key refused.
std::optional<std::string> bracket_binding_problem(const HotkeyBinding& binding);

// The same for stop_position (stop_offset or price, one of the two, above 0)
// and trail_position (trail_amount or trail_percent, one of the two, above 0;
// a percent below 100).
std::optional<std::string> stop_binding_problem(const HotkeyBinding& binding);

// What a save of the configuration did beyond writing it.
struct ConfigSaved {
    std::filesystem::path path;
    // The file's old permission bits when others could read it: the file
    // held the platform's login before the migration, so it is written 0600.
    std::optional<unsigned> narrowed_from;

    // "{path} was mode 0644, open to other users: it is now 0600", said once
    // when the mode was narrowed; absent otherwise.
    std::optional<std::string> narrowed_note() const;
};

struct Config {
    BrokerConfig broker;
    AccountConfig account;
    TuiConfig tui;
    WatchlistConfig watchlist;
    std::vector<HotkeyBinding> hotkeys = default_hotkeys();
    std::optional<std::string> theme;

    // Writes the file atomically (temporary file in the same directory, then
    // rename), its owner's alone (0600). An absent or empty path means
    // default_config_path().
    Result<ConfigSaved> save(const std::optional<std::string>& path) const;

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
// store and rewrites the file without them. A failure is not reported; the
// words of a narrowed file mode (ConfigSaved::narrowed_note) are returned.
std::optional<std::string> migrate_credentials(Config& config, const std::filesystem::path& loaded_from);

}  // namespace tavrik
