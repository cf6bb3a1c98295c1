#include "core/debug.h"

#include "core/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tavrik {

bool debug_enabled() {
    // Set to any valid text, the empty text included; read once per process.
    static const bool enabled = [] {
        const char* value = std::getenv("TAVRIK_DEBUG");
        return value != nullptr && is_valid_utf8(value);
    }();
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
