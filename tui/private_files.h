#pragma once
// Files that hold a trader's orders, accounts and platform are theirs alone:
// the directories and files tavrik creates for them are open to their owner
// only (0700 and 0600), whatever the umask. Files that already exist keep
// their mode (but the configuration file, which every save writes 0600);
// the ones other users can read are named once at start.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrik::tui {

// Creates `dir` and every missing ancestor, each new one 0700.
std::error_code create_private_dirs(const std::filesystem::path& dir);

// Creates `file` empty and 0600 when it does not exist; an existing file is
// left as it is.
std::error_code create_private_file(const std::filesystem::path& file);

// Opens `file` for appending (close on exec), creating it 0600 when missing.
// A descriptor, or -1 with errno set.
int open_private_append(const std::filesystem::path& file);

// One warning line for each of `paths` that exists and that users other than
// its owner may read, in order.
std::vector<std::string> readable_by_others_warnings(const std::vector<std::filesystem::path>& paths);

// The same for this program's own files: the configuration, the debug log
// (`debug_log` as configured, "~/" not yet expanded), the data directory, the
// order log with its -wal and -shm files, and the captured standard error.
std::vector<std::string> private_file_warnings(const std::filesystem::path& config,
                                               const std::optional<std::string>& debug_log);

}  // namespace tavrik::tui
