#include "core/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tavrik {

bool debug_enabled() {
    static const bool enabled = std::getenv("TAVRIK_DEBUG") != nullptr;
    return enabled;
}

void diag_line(std::string_view line) {
    // One write per line so lines of different threads do not interleave.
    std::string out(line);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tavrik
