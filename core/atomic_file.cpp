#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace tavrik {

namespace {

Error system_error(int error_number) { return Error::io(std::strerror(error_number)); }

// The file a save should replace: the target of a symbolic link, else the path.
std::filesystem::path resolve_target(const std::filesystem::path& path) {
    // With an error_code these calls report filesystem errors instead of throwing. A path that
    // does not exist yet is no link and comes back unchanged.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto target = std::filesystem::weakly_canonical(path, ec);
        if (!ec) return target;
    }
    return path;
}

// A single write may take only part of the data: if 6 of 10 bytes go out, the loop carries on with
// the other 4. An interrupted call (EINTR) is simply repeated.
Status write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        contents.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}  // namespace

Result<ReplacedFile> replace_private_file(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path target = resolve_target(path);
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";

    std::string name_template = (directory / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(name_template.begin(), name_template.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    const std::string temporary(name.data());

    auto fail = [&](int error_number, bool open) -> Result<ReplacedFile> {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return system_error(error_number);
    };

    // mkostemp creates the file for its owner only; set so whatever the
    // umask, and note an old file that others could open.
    ReplacedFile replaced;
    struct stat old_file {};
    if (::stat(target.c_str(), &old_file) == 0 && (old_file.st_mode & 077) != 0)
        replaced.narrowed_from = static_cast<unsigned>(old_file.st_mode & 07777);
    if (::fchmod(fd, 0600) != 0) return fail(errno, true);

    if (auto written = write_all(fd, contents); !written) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return written.error();
    }
    if (::fsync(fd) != 0) return fail(errno, true);
    if (::close(fd) != 0) return fail(errno, false);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno, false);

    // Make the rename itself durable; a failure here no longer loses anything.
    const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return replaced;
}

}  // namespace tavrik
