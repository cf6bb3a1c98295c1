#include "tui/debug_log.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "tui/home_dir.h"
#include "tui/private_files.h"

namespace tavrik::tui {
namespace {

struct DebugLog {
    std::mutex mutex;
    std::FILE* file = nullptr;
};

// Never destroyed: detached threads may still write a line while the
// process runs its exit handlers.
DebugLog& debug_log_state() {
    static auto* state = new DebugLog;
    return *state;
}

}  // namespace

std::string expand_home_prefix(const std::string& path, const std::string& home) {
    if (path.rfind("~/", 0) != 0) return path;
    return home + "/" + path.substr(2);
}

void init_debug_log(const std::string& path) {
    const std::filesystem::path target = expand_home_prefix(path, home_dir());
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    // The log names accounts and orders: a new one is for its owner only.
    const int fd = open_private_append(target);
    if (fd < 0) return;
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    auto& state = debug_log_state();
    std::lock_guard lock(state.mutex);
    if (state.file != nullptr) std::fclose(state.file);
    state.file = file;
}

void debug_log_line(std::string_view line) {
    auto& state = debug_log_state();
    std::lock_guard lock(state.mutex);
    if (state.file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), state.file);
    std::fputc('\n', state.file);
    std::fflush(state.file);
}

bool debug_log_open() {
    auto& state = debug_log_state();
    std::lock_guard lock(state.mutex);
    return state.file != nullptr;
}

}  // namespace tavrik::tui
