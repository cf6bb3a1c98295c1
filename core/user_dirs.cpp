/*
 * Chooses a per-user folder from the environment and from what already exists on disk, creating
 * nothing.
 */
#include "core/user_dirs.h"

#include <cstdlib>
#include <system_error>

#include "core/utf8.h"

namespace tavrik {

std::optional<std::filesystem::path> xdg_tavrik_dir(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value != '/' || !is_valid_utf8(value)) return std::nullopt;
    return std::filesystem::path(value) / "tavrik";
}

std::filesystem::path prefer_xdg(const std::optional<std::filesystem::path>& xdg, const std::filesystem::path& before) {
    if (!xdg) return before;
    std::error_code ignored;
    // These exists calls report an error as false instead of throwing, so with neither folder
    // present the XDG path wins.
    if (!std::filesystem::exists(*xdg, ignored) && std::filesystem::exists(before, ignored)) return before;
    return *xdg;
}

}  // namespace tavrik
