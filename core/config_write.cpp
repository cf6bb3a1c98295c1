// Writing the configuration tree as TOML, tables and keys in fixed order.
// The user name and password are never written.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "core/config.h"
#include "core/utf8.h"

namespace tavrik {

namespace {

// Builds the text by appending, so the order of calls is the order of the file, and a key belongs
// to the last header written before it. The first failure is kept while later calls go on; finish
// then returns that error in place of the text.
class TomlWriter {
public:
    void table(std::string_view header) { out_ += fmt::format("\n[{}]\n", header); }
    void array_entry(std::string_view header) { out_ += fmt::format("\n[[{}]]\n", header); }

    // Only the value is checked and escaped. The key goes out as it stands, so it must be a valid
    // bare TOML key, as the literals in serialize_config are.
    void text(std::string_view key, std::string_view value) {
        if (!is_valid_utf8(value)) {
            fail(fmt::format("`{}` is not valid UTF-8 text", key));
            return;
        }
        out_ += fmt::format("{} = {}\n", key, quoted(value));
    }
    // An absent value writes no line at all, so the next load sees the key as absent again. An
    // empty string is still a value and is written as "".
    void optional_text(std::string_view key, const std::optional<std::string>& value) {
        if (value) text(key, *value);
    }
    void boolean(std::string_view key, bool value) { out_ += fmt::format("{} = {}\n", key, value); }
    void integer(std::string_view key, int64_t value) { out_ += fmt::format("{} = {}\n", key, value); }
    void optional_integer(std::string_view key, const std::optional<int32_t>& value) {
        if (value) integer(key, *value);
    }
    // TOML integers are signed 64-bit; anything larger cannot be written.
    void unsigned_integer(std::string_view key, uint64_t value) {
        // The limit is 9223372036854775807. It is cast to unsigned so that both sides compare as
        // uint64_t; past the check the cast to int64_t keeps the value.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(fmt::format("`{}` = {} is larger than the largest TOML integer {}", key, value,
                             std::numeric_limits<int64_t>::max()));
            return;
        }
        integer(key, static_cast<int64_t>(value));
    }
    void optional_unsigned(std::string_view key, const std::optional<uint64_t>& value) {
        if (value) unsigned_integer(key, *value);
    }
    void optional_decimal(std::string_view key, const std::optional<double>& value) {
        if (value) out_ += fmt::format("{} = {}\n", key, decimal_text(*value));
    }
    void text_list(std::string_view key, const std::vector<std::string>& values) {
        std::string list;
        for (const std::string& value : values) {
            if (!is_valid_utf8(value)) {
                fail(fmt::format("`{}` holds text that is not valid UTF-8", key));
                return;
            }
            // The separator test works even after an empty string, since quoted turns that into
            // two quote marks and the list is no longer empty.
            if (!list.empty()) list += ", ";
            list += quoted(value);
        }
        out_ += fmt::format("{} = [{}]\n", key, list);
    }
    // Nothing is escaped or checked here; the caller supplies a complete line of TOML.
    void raw_line(std::string_view line) { out_ += fmt::format("{}\n", line); }

    // Callable only on an rvalue, because it moves the text out and leaves the writer used up.
    Result<std::string> finish() && {
        if (error_) return Error::config("Failed to serialize config: " + *error_);
        // Drop the blank line in front of the first table.
        if (!out_.empty() && out_.front() == '\n') out_.erase(0, 1);
        // out_ is a member, which a plain return would copy.
        return std::move(out_);
    }

private:
    void fail(std::string message) {
        if (!error_) error_ = std::move(message);
    }

    // Makes a TOML basic string. Text of two or more bytes per character passes through byte by
    // byte, which is valid only because the callers have checked the UTF-8 first.
    static std::string quoted(std::string_view value) {
        std::string out = "\"";
        for (const char c : value) {
            // char may be signed, and then bytes from 0x80 up would be negative and count as below
            // 0x20, so they would be escaped as control characters.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{:04X}", byte);
                    else out += c;
            }
        }
        return out + "\"";
    }

    // Shortest text that reads back to the same value, keeping a fractional
    // part so the value stays a TOML float: 1.0, not 1.
    static std::string decimal_text(double value) {
        // NaN and the infinities are handled first, since their names hold neither a point nor,
        // for the test below, an e: they would turn into "nan.0" and "inf.0", which is not TOML.
        if (std::isnan(value)) return "nan";
        if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
        std::string text = fmt::format("{}", value);
        // 100 becomes 100.0; 0.05 has its point and 1e+20 its exponent, so both are already TOML
        // floats and stay as they are.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        return text;
    }

    std::string out_;
    std::optional<std::string> error_;
};

}  // namespace

// The key names must match those the parser reads. A field added to Config needs a line here as
// well as a reader there, or a save silently drops it from the file.
Result<std::string> serialize_config(const Config& config) {
    TomlWriter toml;
    toml.optional_text("theme", config.theme);
    // Top-level keys must precede the first table header, so an empty hotkey
    // list (which means "no hotkeys", not "the defaults") is written here.
    if (config.hotkeys.empty()) toml.raw_line("hotkeys = []");

    toml.table("broker");
    // Always written, even when it equals the default, as are allow_live, refresh_ms and alerts.
    toml.text("broker_type", to_config_string(config.broker.broker_type));
    toml.text("base_url", config.broker.base_url);
    toml.optional_text("gateway_address", config.broker.gateway_address);
    toml.optional_integer("client_id", config.broker.client_id);
    toml.optional_integer("market_data_type", config.broker.market_data_type);
    toml.optional_integer("max_market_data_lines", config.broker.max_market_data_lines);
    toml.optional_text("ca_file", config.broker.ca_file);

    toml.table("account");
    toml.optional_text("id", config.account.id);
    toml.boolean("allow_live", config.account.allow_live);
    toml.optional_decimal("max_order_quantity", config.account.max_order_quantity);
    toml.optional_decimal("max_order_value", config.account.max_order_value);
    toml.optional_unsigned("max_quote_age_s", config.account.max_quote_age_s);
    toml.optional_decimal("max_daily_loss", config.account.max_daily_loss);

    toml.table("tui");
    // A value too large for TOML makes the whole serialisation fail, so save returns the error
    // before it writes anything.
    toml.unsigned_integer("refresh_ms", config.tui.refresh_ms);
    toml.optional_text("debug_log", config.tui.debug_log);
    toml.text("alerts", to_config_string(config.tui.alerts));
    toml.optional_text("chart_style", config.tui.chart_style);

    // Absent and empty mean the same: no watchlist.
    if (!config.watchlist.symbols.empty()) {
        toml.table("watchlist");
        toml.text_list("symbols", config.watchlist.symbols);
    }

    // Entries keep the order of the vector. With no bindings this loop writes nothing, so `hotkeys
    // = []` above and [[hotkeys]] tables can never meet in one file, which TOML would reject.
    for (const auto& binding : config.hotkeys) {
        toml.array_entry("hotkeys");
        toml.text("key", binding.key);
        toml.text("action", binding.action);
        toml.optional_decimal("quantity", binding.quantity);
        toml.optional_decimal("price_offset", binding.price_offset);
        toml.optional_decimal("stop_offset", binding.stop_offset);
        toml.optional_decimal("target_offset", binding.target_offset);
        toml.optional_decimal("risk", binding.risk);
        toml.optional_decimal("price", binding.price);
        toml.optional_decimal("trail_amount", binding.trail_amount);
        toml.optional_decimal("trail_percent", binding.trail_percent);
    }
    return std::move(toml).finish();
}

}  // namespace tavrik
