#pragma once
// Where per-user files live: $HOME, or "." (the working directory) when HOME
// is unset or not valid UTF-8 text.

#include <filesystem>
#include <string>

namespace tavrik::tui {

std::string home_dir();

// $HOME/.local/share/tavrik — the order log and the captured standard error.
std::filesystem::path data_dir();

}  // namespace tavrik::tui
