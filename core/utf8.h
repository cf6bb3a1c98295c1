#pragma once
// UTF-8 validation of text that comes from outside (files, the key store).

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrik {

// Offset of the first byte that does not begin a well-formed UTF-8 sequence
// (overlong forms, surrogates and code points above U+10FFFF are malformed);
// absent when the whole text is valid.
std::optional<size_t> first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

}  // namespace tavrik
