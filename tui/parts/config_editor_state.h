#pragma once
// What the configuration editor holds while it is open
// (tui/forms/config_editor.h changes it): App keeps it without knowing the
// editor.

#include <optional>
#include <string>

#include "core/config.h"

namespace tavrik::tui {

struct ConfigEditor {
    std::string url;        // field 1
    std::string username;   // field 2
    std::string password;   // field 3
    std::string gateway;    // field 4
    std::string client_id;  // field 5
    std::string account;    // field 6
    std::string debug_log;  // field 8
    std::optional<std::string> theme;  // field 9, cycled; absent: the default
    std::string max_order_quantity;    // field 10, empty: no limit
    std::string max_order_value;       // field 11, empty: no limit
    std::string max_quote_age_s;       // field 12, empty: the default
    std::string max_daily_loss;        // field 13, empty or 0: no limit
    std::string message;    // empty shows the key help
    bool is_ibkr = false;     // field 0
    bool allow_live = false;  // field 7
    int focused_field = 0;

    // Filled from the configuration and the stored login (empty when it
    // cannot be read).
    static ConfigEditor from_config(const Config& config);
    bool operator==(const ConfigEditor&) const = default;
};

}  // namespace tavrik::tui
