#pragma once
// Replacing a file so that it is always either the old or the new one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace tavrik {

// What replacing did to the file's permission bits.
struct ReplacedFile {
    // The old file's bits when they let users other than its owner in.
    std::optional<unsigned> narrowed_from;
};

// Writes `contents` to a temporary file next to `path`, flushes it to disk and
// renames it over `path`. The file is its owner's alone (0600) afterwards,
// whatever it was before: what the program writes may have been read by
// others, but what it writes is not. A symbolic link at `path` is followed, so
// the file it points to is replaced and the link stays. On failure the old
// file is untouched, the temporary file is removed, and the error is an
// IoError with the system's text.
Result<ReplacedFile> replace_private_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace tavrik
