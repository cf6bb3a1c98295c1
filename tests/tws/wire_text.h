#pragma once
// Test vectors are written with '|' for the 0x00 field terminator; these turn
// them into real payloads and back.

#include <string>
#include <string_view>

namespace tavrik::tws::testing {

inline std::string wire(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '|') c = '\0';
    }
    return out;
}

inline std::string readable(std::string_view payload) {
    std::string out(payload);
    for (char& c : out) {
        if (c == '\0') c = '|';
    }
    return out;
}

// "41 50 49 00" → bytes.
inline std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size() + 1 && i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace tavrik::tws::testing
