/*
 * Edits form text as UTF-8 and reads numbers from it. Text is kept in bytes but changed by whole
 * characters, so append_utf8 and pop_last_char must agree on the encoding. The parsers accept a
 * text only when all of it is a number, and otherwise return nullopt.
 */
#include "tui/forms/text_input.h"

#include <charconv>
#include <cmath>

namespace tavrik::tui {

bool is_text_key(const ui::KeyEvent& key) { return key.code == ui::KeyCode::Char && !key.alt && !key.ctrl; }

void append_utf8(std::string& text, char32_t ch) {
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return;  // not a character
    if (ch < 0x20 || ch == 0x7F) return;  // control codes would garble the screen and the saved file
    if (ch < 0x80) {
        text.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        // Two bytes: U+00E9 becomes C3 A9, its top bits in the lead byte and its low six in the
        // continuation byte. The longer forms below add one continuation byte each.
        text.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        text.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

void pop_last_char(std::string& text) {
    if (text.empty()) return;
    size_t end = text.size() - 1;
    // Step back over continuation bytes to the lead byte of the sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
}

// The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte characters lie outside a to z, so they pass unharmed.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "1.5x". A minus sign is accepted, so callers
    // that need a positive value test for it themselves.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which are no use as a price.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> parse_i32(std::string_view text) {
    // from_chars takes no "+", so the sign is read here.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so a long text cannot overflow the 64-bit sum. The bound lets
        // 2147483648 through because it is valid with a minus sign; the range check below refuses
        // it without one.
        if (magnitude > int64_t{1} << 31) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace tavrik::tui
