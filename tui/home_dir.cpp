/*
 * Derives per-user paths from the environment in a chain: the error log falls back on the data
 * directory, which is itself built with the home directory.
 */
#include "tui/home_dir.h"

#include <cstdlib>
#include <string_view>

#include "core/user_dirs.h"

namespace tavrik::tui {
namespace {

bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (lead < 0x80) extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF) extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4) extra = 3;
        else return false;
        // A sequence cut short by the end fails before the loop reads past it: a lone 0xC3 gives 0
        // + 1 >= 1.
        if (i + extra >= text.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string home_dir() {
    const char* home = std::getenv("HOME");
    // The null test comes first because a string_view cannot be made from a null pointer.
    if (home == nullptr || !valid_utf8(home)) return ".";
    return home;
}

std::filesystem::path data_dir() {
    return prefer_xdg(xdg_tavrik_dir("XDG_DATA_HOME"), std::filesystem::path(home_dir()) / ".local" / "share" / "tavrik");
}

std::filesystem::path stderr_log_path() {
    return xdg_tavrik_dir("XDG_STATE_HOME").value_or(data_dir()) / "stderr.log";
}

}  // namespace tavrik::tui
