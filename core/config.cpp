/*
 * Loads, checks and saves the settings. load_config reads the file's bytes and hands them to
 * parse_config, while Config::save runs the other way, turning the tree into text with
 * serialize_config before replace_private_file puts it on disk. Failures on both paths come back
 * as Result errors that mostly carry the path. migrate_credentials is meant to run on a freshly
 * loaded Config: it empties the login fields, stores the login, then calls save on the same file.
 * The two binding checks stand apart and only look at one HotkeyBinding.
 */
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/credentials.h"
#include "core/user_dirs.h"
#include "core/utf8.h"

namespace tavrik {

// Fields::broker_type in the parser compares against these same two words, so a changed spelling
// must change there too or saved files stop loading.
const char* to_config_string(BrokerType type) { return type == BrokerType::Ibkr ? "ibkr" : "dxtrade"; }

const char* display_name(BrokerType type) { return type == BrokerType::Ibkr ? "IBKR" : "dxTrade"; }

std::vector<HotkeyBinding> default_hotkeys() {
    // Each row fills key, action, quantity and price_offset in that order; the remaining fields of
    // HotkeyBinding stay empty through their own initialisers.
    return {
        {"Shift+!", "limit_buy", 1.0, std::nullopt},
        {"Shift+@", "limit_buy", 2.0, std::nullopt},
        {"Alt+1", "limit_sell", 1.0, 0.05},
        {"Alt+2", "limit_sell", 2.0, 0.05},
        {"Shift+C", "close_half", std::nullopt, std::nullopt},
        {"Shift+X", "close_position", std::nullopt, std::nullopt},
        {"Shift+P", "panic", std::nullopt, std::nullopt},
    };
}

// The parser matches the file's word against these results, so reading and writing share one
// spelling.
const char* to_config_string(AlertMode mode) {
    switch (mode) {
        case AlertMode::Bell: return "bell";
        case AlertMode::Flash: return "flash";
        case AlertMode::Both: return "both";
        case AlertMode::Off: return "off";
    }
    // Reached only by a value outside the four enumerators; it gives the same mode as the default
    // in TuiConfig.
    return "flash";
}

// Checks run in a fixed order and the first problem wins. With stop_offset 0.5, risk 100 and
// quantity 10 the offset passes, then the pair is refused; without the quantity the binding is
// accepted.
std::optional<std::string> bracket_binding_problem(const HotkeyBinding& binding) {
    if (binding.action != "bracket_buy" && binding.action != "bracket_sell") return std::nullopt;
    // Infinity and NaN count as not positive, so they are refused with the same words as 0 or -1.
    const auto positive = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) && *value > 0;
    };
    if (!binding.stop_offset) return std::string("stop_offset is required");
    if (!positive(binding.stop_offset)) return fmt::format("stop_offset {} is not above 0", *binding.stop_offset);
    if (binding.target_offset && !positive(binding.target_offset)) {
        return fmt::format("target_offset {} is not above 0", *binding.target_offset);
    }
    if (binding.risk && binding.quantity) return std::string("risk and quantity are both given; keep one");
    if (binding.risk && !positive(binding.risk)) return fmt::format("risk {} is not above 0", *binding.risk);
    if (binding.quantity && !positive(binding.quantity)) {
        return fmt::format("quantity {} is not a positive number", *binding.quantity);
    }
    return std::nullopt;
}

std::optional<std::string> stop_binding_problem(const HotkeyBinding& binding) {
    const auto positive = [](const std::optional<double>& value) {
        return value && std::isfinite(*value) && *value > 0;
    };
    if (binding.action == "stop_position") {
        // Equal answers from has_value mean both are given or neither is, so one comparison
        // catches the two cases. Past it exactly one is set.
        if (binding.stop_offset.has_value() == binding.price.has_value()) {
            return std::string("give stop_offset or price, one of the two");
        }
        if (binding.stop_offset && !positive(binding.stop_offset)) {
            return fmt::format("stop_offset {} is not above 0", *binding.stop_offset);
        }
        if (binding.price && !positive(binding.price)) return fmt::format("price {} is not above 0", *binding.price);
        return std::nullopt;
    }
    if (binding.action == "trail_position") {
        if (binding.trail_amount.has_value() == binding.trail_percent.has_value()) {
            return std::string("give trail_amount or trail_percent, one of the two");
        }
        if (binding.trail_amount && !positive(binding.trail_amount)) {
            return fmt::format("trail_amount {} is not above 0", *binding.trail_amount);
        }
        // The upper bound is exclusive: 99.5 passes, 100 does not.
        if (binding.trail_percent && !(positive(binding.trail_percent) && *binding.trail_percent < 100)) {
            return fmt::format("trail_percent {} is not between 0 and 100", *binding.trail_percent);
        }
    }
    return std::nullopt;
}

// $XDG_CONFIG_HOME/tavrik, else HOME's .config/tavrik (core/user_dirs.h). An
// empty HOME is refused too: it would put the configuration relative to
// whatever the working directory is.
Result<std::filesystem::path> default_config_path() {
    const std::optional<std::filesystem::path> xdg = xdg_tavrik_dir("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Without a usable HOME the XDG directory alone can still give a path; only when both are
    // lacking is there an error.
    if (home == nullptr || *home == '\0' || !is_valid_utf8(home)) {
        if (xdg) return *xdg / "config.toml";
        return Error::config("Cannot determine home directory");
    }
    return prefer_xdg(xdg, std::filesystem::path(home) / ".config" / "tavrik") / "config.toml";
}

namespace {

Result<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::io(std::strerror(errno));
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept before close, which may set errno itself and so replace the reason for the
            // failed read.
            const int error_number = errno;
            ::close(fd);
            return Error::io(std::strerror(error_number));
        }
        if (got == 0) break;
        // Appended by count, so a zero byte in the file does not cut the text short.
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace

Result<Config> load_config(const std::filesystem::path& path) {
    const std::string shown = path.string();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Error::config(fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown));

    auto text = read_file(path);
    if (!text) return Error::config(fmt::format("Failed to read {}: {}", shown, text.error().text()));
    // Malformed UTF-8 is reported by the parser, with its line and column.
    return parse_config(*text, shown);
}

std::optional<std::string> ConfigSaved::narrowed_note() const {
    if (!narrowed_from) return std::nullopt;
    // The mode is printed in octal, padded to four digits: 420 comes out as 0644.
    return fmt::format("{} was mode {:04o}, open to other users: it is now 0600", path.string(), *narrowed_from);
}

Result<ConfigSaved> Config::save(const std::optional<std::string>& path) const {
    std::filesystem::path target;
    if (path && !path->empty()) {
        target = *path;
    } else {
        auto fallback = default_config_path();
        if (!fallback) return fallback.error();
        target = std::move(fallback).value();
    }

    // Serialised before anything on disk is touched, so a configuration that cannot be written as
    // TOML leaves the existing file and directories as they were.
    auto text = serialize_config(*this);
    if (!text) return text.error();

    // A bare file name such as config.toml has an empty parent; there is no directory to create
    // then.
    if (const auto directory = target.parent_path(); !directory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(directory, ec);
        if (ec)
            return Error::config(
                fmt::format("Failed to create config directory {}: {}", directory.string(), ec.message()));
    }

    auto written = replace_private_file(target, *text);
    if (!written) return Error::config(fmt::format("Failed to write {}: {}", target.string(), written.error().text()));
    return ConfigSaved{target, written->narrowed_from};
}

std::optional<std::string> migrate_credentials(Config& config, const std::filesystem::path& loaded_from) {
    // From here on the plain-text values are gone from memory, whatever happens.
    const auto username = std::exchange(config.broker.username, std::nullopt);
    const auto password = std::exchange(config.broker.password, std::nullopt);
    // Half a login, or an empty half, is not stored, and the file is not rewritten.
    if (!username || !password || username->empty() || password->empty()) return std::nullopt;
    // The key store comes first: if it refuses the login, the file is left alone and still holds
    // it. The rewrite drops the login simply because serialize_config has no line for it.
    if (!save_credentials(*username, *password)) return std::nullopt;
    // Rewrite the very file they came from, whatever bytes its name holds;
    // writing the default file instead would overwrite a different one.
    const auto saved = config.save(loaded_from.string());
    return saved ? saved->narrowed_note() : std::nullopt;
}

}  // namespace tavrik
