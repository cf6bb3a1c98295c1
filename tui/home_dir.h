#pragma once
// Where per-user files live: $HOME, or "." (the working directory) when HOME
// is unset or not valid UTF-8 text.

#include <filesystem>
#include <string>

namespace tavrik::tui {

std::string home_dir();

// $XDG_DATA_HOME/tavrik, else $HOME/.local/share/tavrik (core/user_dirs.h):
// the order log.
std::filesystem::path data_dir();

// Where standard error goes while the screen is up: $XDG_STATE_HOME/tavrik
// when that is set, else the data directory, where it always was (a log
// that moves to ~/.local/state unasked is a log its reader no longer finds).
std::filesystem::path stderr_log_path();

}  // namespace tavrik::tui
