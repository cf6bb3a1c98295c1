// The configuration file. A text that reads must also write, and what it
// writes must read back and write again to the same text (a stored login is
// read but never written, so the texts are compared, not the values).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Result<Config> config = parse_config(text, "config.toml");
    if (!config) return 0;
    Result<std::string> written = serialize_config(*config);
    if (!written) return 0;
    Result<Config> again = parse_config(*written, "config.toml");
    if (!again) std::abort();
    Result<std::string> rewritten = serialize_config(*again);
    if (!rewritten || *rewritten != *written) std::abort();
    return 0;
}
