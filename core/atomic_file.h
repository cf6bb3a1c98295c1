#pragma once
// Replacing a file so that it is always either the old or the new one.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tavrik {

// Writes `contents` to a temporary file next to `path`, flushes it to disk and
// renames it over `path`. An existing file keeps its permission bits; a new
// one is readable by its owner only. A symbolic link at `path` is followed, so
// the file it points to is replaced and the link stays. On failure the old file
// is untouched, the temporary file is removed, and the error is an IoError
// with the system's text.
Status replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace tavrik
