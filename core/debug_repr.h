#pragma once
// The notation of the state's diagnostic lines: an absent value is None, a
// present one Some(…); texts are quoted, lists bracketed, maps braced, e.g.
// Some("AAPL"), Some(1.5), ["a", "b"], {"k": "v"}.

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

// The text in double quotes; quotes, backslashes and control characters escaped.
std::string debug_repr(std::string_view text);

// Shortest form that reads back to the same value, always with a fraction or
// an exponent: 1.0, 1.5, 1e16, 1e-7, NaN, inf.
std::string debug_repr(double value);

template <std::same_as<bool> B>
std::string debug_repr(B value) {
    return value ? "true" : "false";
}

template <std::integral I>
    requires(!std::same_as<I, bool>)
std::string debug_repr(I value) {
    return std::to_string(value);
}

// The containers nest inside each other, so all are declared before any body.
template <typename T>
std::string debug_repr(const std::optional<T>& value);
template <typename T>
std::string debug_repr(const std::vector<T>& values);
template <typename K, typename V>
std::string debug_repr(const std::map<K, V>& values);

template <typename T>
std::string debug_repr(const std::optional<T>& value) {
    return value ? "Some(" + debug_repr(*value) + ")" : "None";
}

template <typename T>
std::string debug_repr(const std::vector<T>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_repr(values[i]);
    }
    return out + "]";
}

template <typename K, typename V>
std::string debug_repr(const std::map<K, V>& values) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first) out += ", ";
        first = false;
        out += debug_repr(key) + ": " + debug_repr(value);
    }
    return out + "}";
}

}  // namespace tavrik
