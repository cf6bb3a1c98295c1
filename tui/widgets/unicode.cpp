/*
 * Turns a run of bytes into glyphs with known column widths. GlyphReader::next decodes one code
 * point, asks code_point_width for its width, and then gathers the zero-width marks that follow
 * into the same glyph. Malformed bytes and controls come out as a replacement character of width
 * 1. Symbols are encoded again from the decoded value, so bytes that failed to decode are not
 * copied into the output.
 */
#include "tui/widgets/unicode.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace tavrik::ui {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr const char* kReplacementText = "\xEF\xBF\xBD";

// Decodes one code point at `pos`, advancing it; malformed input yields
// U+FFFD and consumes one byte.
char32_t decode(std::string_view text, size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        // Leads 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up lie past
        // U+10FFFF, so the ranges below leave them out.
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return kReplacement;
    }
    if (pos + extra >= text.size()) {  // truncated sequence
        ++pos;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const auto byte = static_cast<unsigned char>(text[pos + k]);
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded on its
        // own next: E2 41 42 gives U+FFFD, then A, then B.
        if ((byte & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (byte & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

// Wide ranges, for a C library without a UTF-8 character type.
int fallback_width(char32_t cp) {
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    const bool combining = (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) ||
                           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F);
    // Wide is tested first, and a code point in neither group counts as one column.
    return wide ? 2 : combining ? 0 : 1;
}

locale_t utf8_ctype() {
    // Created once, on first use, and kept for the life of the process. If the system lacks this
    // locale the result is null and code_point_width uses the table above.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

}  // namespace

int code_point_width(char32_t cp) {
    // The control characters, including DEL and the range 0x80 to 0x9F. next() replaces whatever
    // has a negative width.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return -1;
    // Plain ASCII is answered here without the cost of switching locales.
    if (cp < 0x7F) return 1;
    const locale_t locale = utf8_ctype();
    if (locale == locale_t(0)) return fallback_width(cp);
    // uselocale is per thread, so this does not disturb anyone else.
    const locale_t previous = uselocale(locale);
    const int width = wcwidth(static_cast<wchar_t>(cp));
    // The thread's earlier locale is put back at once, so that later calls on this thread do not
    // run under the borrowed one.
    uselocale(previous);
    return width;
}

// The reverse of decode: the leading byte tells the length and each later byte carries six bits,
// so U+20AC becomes E2 82 AC. The value is not checked here; next() passes in only what decode has
// accepted.
std::string encode_utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

std::optional<Glyph> GlyphReader::next() {
    while (pos_ < text_.size()) {
        const char32_t cp = decode(text_, pos_);
        const int width = code_point_width(cp);
        if (width == 0) continue;  // a mark with nothing to sit on
        Glyph glyph;
        if (width < 0 || cp == kReplacement) {
            glyph.symbol = kReplacementText;
            glyph.width = 1;
        } else {
            glyph.symbol = encode_utf8(cp);
            // Capped at 2, which matches the one or two columns that Glyph promises.
            glyph.width = static_cast<uint8_t>(width > 2 ? 2 : width);
        }
        // Combining marks that follow belong to this cell.
        while (pos_ < text_.size()) {
            // Looks ahead on a copy of the position. pos_ moves only if the code point is a mark,
            // so the first one that is not stays unread for the next call.
            size_t probe = pos_;
            const char32_t mark = decode(text_, probe);
            if (code_point_width(mark) != 0) break;
            glyph.symbol += encode_utf8(mark);
            pos_ = probe;
        }
        return glyph;
    }
    return std::nullopt;
}

}  // namespace tavrik::ui
