#pragma once
// Where tavrik's per-user directories are: under the XDG base directory the
// environment names ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_STATE_HOME) when
// it is set to an absolute path, else under HOME as before. A relative or
// empty value is ignored, as the XDG rules say.
//
// Files from before stay found: when the XDG directory has no tavrik folder
// yet and the old place under HOME has one, the old place is kept (a
// trader who set XDG_DATA_HOME elsewhere keeps the order log he has).

#include <filesystem>
#include <optional>

namespace tavrik {

// $variable/tavrik when the variable is set to an absolute path of valid
// text; none otherwise.
std::optional<std::filesystem::path> xdg_tavrik_dir(const char* variable);

// The XDG folder (above) unless only `before` exists; `before` without one.
std::filesystem::path prefer_xdg(const std::optional<std::filesystem::path>& xdg, const std::filesystem::path& before);

}  // namespace tavrik
