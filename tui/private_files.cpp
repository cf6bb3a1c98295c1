/*
 * Creates directories and files open to their owner alone, and lists paths whose mode lets others
 * read them. The creating functions leave the mode of an existing directory or file alone; what
 * they make themselves gets its mode set a second time, because the umask can clear bits at
 * creation.
 */
#include "tui/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "tui/debug_log.h"
#include "tui/home_dir.h"
#include "tui/order_logger.h"

namespace tavrik::tui {
namespace {

constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;
// Either bit is enough: 0640 & 0044 leaves 0040, so a group-readable file counts, while 0711
// leaves 0 and does not.
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return {};
    // Ancestors come first, since mkdir makes one level only. The root is its own parent, and the
    // comparison ends the recursion there.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        if (std::error_code parent = create_private_dirs(dir.parent_path())) return parent;
    }
    if (::mkdir(dir.c_str(), kPrivateDir) != 0) {
        if (errno == EEXIST && std::filesystem::is_directory(dir, ec)) return {};  // made meanwhile
        return last_error();
    }
    // The umask may have taken bits away; the mode is exactly 0700.
    if (::chmod(dir.c_str(), kPrivateDir) != 0) return last_error();
    return {};
}

std::error_code create_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
    if (fd < 0) return errno == EEXIST ? std::error_code() : last_error();
    const bool set = ::fchmod(fd, kPrivateFile) == 0;
    // Read before the close, which may overwrite errno.
    const std::error_code error = set ? std::error_code() : last_error();
    ::close(fd);
    return error;
}

int open_private_append(const std::filesystem::path& file) {
    // O_EXCL lets this open succeed only for a new file, so the fchmod never touches one that was
    // already there. EEXIST leads to the second open, which cannot create.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
    if (fd >= 0) {
        (void)::fchmod(fd, kPrivateFile);  // the umask may have taken bits away
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd;
}

std::vector<std::string> readable_by_others_warnings(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> lines;
    for (const std::filesystem::path& path : paths) {
        struct stat info {};
        // A path that stat fails on, a missing one included, gives no line.
        if (::stat(path.c_str(), &info) != 0 || (info.st_mode & kReadableByOthers) == 0) continue;
        const bool dir = S_ISDIR(info.st_mode);
        lines.push_back(fmt::format("{} is readable by other users of this machine (chmod {} {} keeps it private)",
                                    path.string(), dir ? "700" : "600", path.string()));
    }
    return lines;
}

std::vector<std::string> private_file_warnings(const std::filesystem::path& config,
                                               const std::optional<std::string>& debug_log) {
    std::vector<std::filesystem::path> paths{config};
    if (debug_log) paths.emplace_back(expand_home_prefix(*debug_log, home_dir()));
    const std::filesystem::path db = order_db_path();
    paths.insert(paths.end(), {data_dir(), db, db.string() + "-wal", db.string() + "-shm", stderr_log_path()});
    return readable_by_others_warnings(paths);
}

}  // namespace tavrik::tui
