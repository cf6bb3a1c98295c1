// Reading the configuration tree from TOML text, with its defaults and the
// messages that say what is wrong and where.

#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/config.h"

namespace tavrik {

namespace {

// The words carry their article because they complete "expected a string, found ..." in the
// messages.
const char* type_name(toml::node_type type) {
    switch (type) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a floating-point number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        case toml::node_type::none: break;
    }
    return "nothing";
}

// toml++ counts lines from 1 and gives 0 to a node without a source position. The text is then
// empty, so the message still reads well; otherwise it starts with its own space.
std::string at_line(const toml::node& node) {
    const auto line = node.source().begin.line;
    return line > 0 ? fmt::format(" at line {}", line) : std::string();
}

// Reads the fields of one table; the first problem found is kept in `error`
// and later reads of any reader sharing it do nothing.
class Fields {
public:
    // The table and the error slot are held by reference and must outlive the reader. `where` is
    // only used to name the table when a required field is missing.
    Fields(const toml::table& table, std::string where, std::optional<std::string>& error)
        : table_(table), where_(std::move(where)), error_(error) {}

    // An absent key leaves `out` as it was, which is how the defaults set in the structs survive;
    // most of the readers below work the same way.
    void text(std::string_view key, std::optional<std::string>& out) {
        if (const auto* node = get(key)) {
            if (const auto* value = node->as_string()) out = value->get();
            else wrong_type(key, *node, "a string");
        }
    }

    // Two different problems are told apart here: require reports a missing key, text a value of
    // the wrong type. An empty string is present and of the right type, so it passes.
    void required_text(std::string_view key, std::string& out) {
        std::optional<std::string> value;
        if (!require(key)) return;
        text(key, value);
        if (value) out = std::move(*value);
    }

    void boolean(std::string_view key, bool& out) {
        if (const auto* node = get(key)) {
            if (const auto* value = node->as_boolean()) out = value->get();
            else wrong_type(key, *node, "a boolean");
        }
    }

    void int32(std::string_view key, std::optional<int32_t>& out) {
        if (const auto* node = get(key)) {
            // Only a TOML integer will do: 7.0 is a floating-point number and is refused, unlike
            // in decimal below.
            const auto* value = node->as_integer();
            if (!value) return wrong_type(key, *node, "a 32-bit integer");
            const int64_t number = value->get();
            // The range is checked on the 64-bit number before the cast: 3000000000 is above
            // 2147483647 and is reported, not wrapped into a negative number.
            if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
                return fail(fmt::format("invalid value for `{}`{}: {} does not fit a 32-bit integer", key,
                                        at_line(*node), number));
            out = static_cast<int32_t>(number);
        }
    }

    // The optional form keeps "absent" distinct from 0, which matters for max_quote_age_s, where 0
    // turns the check off and absent means 10 seconds. The value is read through the plain
    // overload and taken over only if that read left no error.
    void uint64(std::string_view key, std::optional<uint64_t>& out) {
        if (!get(key)) return;
        uint64_t value = 0;
        uint64(key, value);
        if (!error_) out = value;
    }

    // Both bounds are allowed values. `out` must come in empty, as it does from a new Config: a
    // value found in it after int32 then proves that the key exists and no error is set, so
    // get(key) below cannot be null.
    void int32_in(std::string_view key, std::optional<int32_t>& out, int32_t low, int32_t high) {
        int32(key, out);
        if (!out || (*out >= low && *out <= high)) return;
        fail(fmt::format("invalid value for `{}`{}: {} is not between {} and {}", key, at_line(*get(key)), *out, low,
                         high));
        // The out-of-range number is taken back, so `out` never keeps a value that was reported as
        // wrong.
        out.reset();
    }

    void uint64(std::string_view key, uint64_t& out) {
        if (const auto* node = get(key)) {
            const auto* value = node->as_integer();
            if (!value) return wrong_type(key, *node, "an unsigned integer");
            // TOML integers are signed 64-bit, so the sign is the only thing to check; every
            // non-negative one fits a uint64_t.
            if (value->get() < 0)
                return fail(fmt::format("invalid type for `{}`{}: expected an unsigned integer, found {}", key,
                                        at_line(*node), value->get()));
            out = static_cast<uint64_t>(value->get());
        }
    }

    // A decimal that must not be negative (0 is allowed: it means none).
    void non_negative(std::string_view key, std::optional<double>& out) {
        // As with int32_in, `out` must come in empty for the get(key) below to be valid. NaN fails
        // the comparison with 0 as well and is refused; an integer such as 500 arrives as 500.0.
        decimal(key, out);
        if (!out || *out >= 0) return;
        fail(fmt::format("invalid value for `{}`{}: {} is below 0", key, at_line(*get(key)), *out));
        out.reset();
    }

    void alert_mode(std::string_view key, AlertMode& out) {
        const auto* node = get(key);
        if (!node) return;
        const auto* value = node->as_string();
        if (!value) return wrong_type(key, *node, "a string");
        // A new mode has to be added to this list and to the message below, besides the switch in
        // to_config_string. The comparison is exact, so "Bell" is refused.
        static constexpr AlertMode kModes[] = {AlertMode::Bell, AlertMode::Flash, AlertMode::Both, AlertMode::Off};
        for (const AlertMode mode : kModes) {
            if (value->get() == to_config_string(mode)) {
                out = mode;
                return;
            }
        }
        fail(fmt::format("unknown variant `{}` for `{}`{}: expected `bell`, `flash`, `both` or `off`", value->get(),
                         key, at_line(*node)));
    }

    // Integers are accepted where a decimal is expected: 3 reads as 3.0.
    void decimal(std::string_view key, std::optional<double>& out) {
        if (const auto* node = get(key)) {
            if (const auto* value = node->as_floating_point()) out = value->get();
            else if (const auto* whole = node->as_integer()) out = static_cast<double>(whole->get());
            else wrong_type(key, *node, "a number");
        }
    }

    void broker_type(std::string_view key, BrokerType& out) {
        const auto* node = get(key);
        if (!node) return;
        const auto* value = node->as_string();
        if (!value) return wrong_type(key, *node, "a string");
        // Exact, lower-case match; any other word is an error, not a fall back to the default
        // broker.
        if (value->get() == "dxtrade") out = BrokerType::DxTrade;
        else if (value->get() == "ibkr") out = BrokerType::Ibkr;
        else
            fail(fmt::format("unknown variant `{}` for `{}`{}: expected `dxtrade` or `ibkr`", value->get(), key,
                             at_line(*node)));
    }

    // Absent: nullptr. Present but not a table: an error, and nullptr.
    void text_list(std::string_view key, std::vector<std::string>& out) {
        const auto* node = get(key);
        if (!node) return;
        const auto* array = node->as_array();
        if (!array) {
            wrong_type(key, *node, "an array of strings");
            return;
        }
        // The file's list replaces what was there instead of adding to it.
        out.clear();
        for (size_t i = 0; i < array->size(); ++i) {
            const auto* value = array->get(i)->as_string();
            if (!value) {
                // The position reported is that of the bad element, not of the whole array.
                // Elements read so far stay in `out`, but the error makes read_config give up the
                // whole Config.
                wrong_type(key, *array->get(i), "an array of strings");
                return;
            }
            out.push_back(value->get());
        }
    }

    // The pointer leads into the parsed tree and is valid only as long as that tree lives. Null
    // covers both an absent key and a wrong type; only the second sets the error.
    const toml::table* table(std::string_view key) {
        const auto* node = get(key);
        if (!node) return nullptr;
        if (const auto* value = node->as_table()) return value;
        wrong_type(key, *node, "a table");
        return nullptr;
    }

    const toml::array* array(std::string_view key) {
        const auto* node = get(key);
        if (!node) return nullptr;
        if (const auto* value = node->as_array()) return value;
        wrong_type(key, *node, "an array of tables");
        return nullptr;
    }

    // True only if the key exists and nothing failed earlier, so a caller may go on to read it.
    // The value's type is not looked at.
    bool require(std::string_view key) {
        if (error_) return false;
        if (table_.contains(key)) return true;
        const std::string in = where_.empty() ? std::string() : " in " + where_;
        fail(fmt::format("missing field `{}`{}{}", key, in, where_.empty() ? std::string() : at_line(table_)));
        return false;
    }

    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }

private:
    // The gate behind the shared error: once it is set each key looks absent, so the readers can
    // be called one after another without a check between them.
    const toml::node* get(std::string_view key) const {
        if (error_) return nullptr;
        return table_.get(key);
    }

    void wrong_type(std::string_view key, const toml::node& node, const char* expected) {
        fail(fmt::format("invalid type for `{}`{}: expected {}, found {}", key, at_line(node), expected,
                         type_name(node.type())));
    }

    const toml::table& table_;
    std::string where_;
    std::optional<std::string>& error_;
};

// Fields are read in this order, and as only the first problem is kept, the order decides which of
// several mistakes the user sees.
void read_broker(const toml::table& table, BrokerConfig& out, std::optional<std::string>& error) {
    Fields fields(table, "[broker]", error);
    fields.broker_type("broker_type", out.broker_type);
    fields.required_text("base_url", out.base_url);
    fields.text("gateway_address", out.gateway_address);
    fields.int32("client_id", out.client_id);
    fields.int32_in("market_data_type", out.market_data_type, 1, 4);
    fields.int32_in("max_market_data_lines", out.max_market_data_lines, 1, 10000);
    fields.text("ca_file", out.ca_file);
    fields.text("username", out.username);
    fields.text("password", out.password);
}

void read_account(const toml::table& table, AccountConfig& out, std::optional<std::string>& error) {
    Fields fields(table, "[account]", error);
    fields.text("id", out.id);
    fields.boolean("allow_live", out.allow_live);
    fields.decimal("max_order_quantity", out.max_order_quantity);
    fields.decimal("max_order_value", out.max_order_value);
    // An optional target, so this takes the overload that keeps "absent"; refresh_ms below is a
    // plain number and keeps its default of 100 instead.
    fields.uint64("max_quote_age_s", out.max_quote_age_s);
    fields.non_negative("max_daily_loss", out.max_daily_loss);
}

void read_tui(const toml::table& table, TuiConfig& out, std::optional<std::string>& error) {
    Fields fields(table, "[tui]", error);
    fields.uint64("refresh_ms", out.refresh_ms);
    fields.text("debug_log", out.debug_log);
    fields.alert_mode("alerts", out.alerts);
    fields.text("chart_style", out.chart_style);
}

void read_watchlist(const toml::table& table, WatchlistConfig& out, std::optional<std::string>& error) {
    Fields fields(table, "[watchlist]", error);
    fields.text_list("symbols", out.symbols);
}

void read_hotkeys(const toml::array& array, std::vector<HotkeyBinding>& out, std::optional<std::string>& error) {
    // Drops the default bindings that a new Config starts with, so the file's entries stand in for
    // the whole table and are not merged with it.
    out.clear();
    for (size_t i = 0; i < array.size() && !error; ++i) {
        const toml::node& node = *array.get(i);
        const auto* table = node.as_table();
        if (!table) {
            // Entries are counted from 1 for the reader: `hotkeys = [5]` is reported as entry 1,
            // expected a table, found an integer.
            error = fmt::format("invalid type for `hotkeys` entry {}{}: expected a table, found {}", i + 1,
                                at_line(node), type_name(node.type()));
            return;
        }
        HotkeyBinding binding;
        Fields fields(*table, fmt::format("[[hotkeys]] entry {}", i + 1), error);
        fields.required_text("key", binding.key);
        fields.required_text("action", binding.action);
        fields.decimal("quantity", binding.quantity);
        fields.decimal("price_offset", binding.price_offset);
        fields.decimal("stop_offset", binding.stop_offset);
        fields.decimal("target_offset", binding.target_offset);
        fields.decimal("risk", binding.risk);
        fields.decimal("price", binding.price);
        fields.decimal("trail_amount", binding.trail_amount);
        fields.decimal("trail_percent", binding.trail_percent);
        // Only types and the presence of key and action were checked up to here; whether the
        // numbers suit the action is left to bracket_binding_problem and stop_binding_problem.
        out.push_back(std::move(binding));
    }
}

// Starts from a Config full of defaults and overwrites what the file gives. Keys that no reader
// asks for are passed over without a message.
Result<Config> read_config(const toml::table& root) {
    Config config;
    std::optional<std::string> error;
    Fields fields(root, "", error);

    // [broker] is the one table that must be there. require reports its absence, and table then
    // reports a value of another type.
    if (fields.require("broker")) {
        if (const auto* broker = fields.table("broker")) read_broker(*broker, config.broker, error);
    }
    if (const auto* account = fields.table("account")) read_account(*account, config.account, error);
    if (const auto* tui = fields.table("tui")) read_tui(*tui, config.tui, error);
    if (const auto* watchlist = fields.table("watchlist")) read_watchlist(*watchlist, config.watchlist, error);
    // Only an absent key means the default table; an empty array means none.
    if (const auto* hotkeys = fields.array("hotkeys")) read_hotkeys(*hotkeys, config.hotkeys, error);
    fields.text("theme", config.theme);

    // One check at the end is enough, because after the first error the remaining reads change
    // nothing. A partly filled Config is never returned.
    if (error) return Error::config(std::move(*error));
    return config;
}

}  // namespace

// Puts the file's name in front of both syntax errors and errors found in the tree. Empty text is
// valid TOML, so it gets past the parser and fails with "missing field `broker`".
Result<Config> parse_config(const std::string& text, const std::string& name) {
    auto failed = [&](const std::string& what) {
        return Error::config(fmt::format("Failed to parse {}: {}", name, what));
    };
    try {
        // The tree lives only inside this block; read_config copies the values out of it, so the
        // Config does not depend on it.
        const toml::table root = toml::parse(std::string_view(text), std::string_view(name));
        auto config = read_config(root);
        if (!config) return failed(config.error().text());
        return config;
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        if (where.line == 0) return failed(std::string(e.description()));
        return failed(fmt::format("{} at line {}, column {}", e.description(), where.line, where.column));
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace tavrik
