/*
 * Reads a price message in a single forward pass, copying text out only for symbols and the
 * finished envelope. scan_price_envelope walks the root members and hands each body element to
 * scan_element; both draw tokens from one Scanner, which holds the position. The first thing that
 * does not fit ends the scan with nullopt, so no step has to undo its reading. Elements stay
 * unconverted until the closing brace, since the type that decides their conversion may follow the
 * body. Keys and strings are views into the text, which must outlive the scan.
 */
#include "core/dxtrade/price_scanner.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/dxtrade/price_fields.h"

namespace tavrik::dxtrade {

namespace {

// More distinct unknown keys than this in one object: declined, rather than
// searched for twins one by one.
constexpr size_t kMaxOtherKeys = 32;

// A scalar and, for a string, its text inside the scanned document.
struct Value {
    Scalar s;
    std::string_view text;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text that moves forward only. After a failed eat the caller may try another
// character, as at most white space was skipped; after any other failure the position may be in
// mid-token and the scan must be given up.
class Scanner {
public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool eat(char c) {
        skip_space();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool at_end() {
        skip_space();
        return p_ == end_;
    }

    // A string without escapes, control characters or bytes above ASCII.
    bool plain_string(std::string_view& out) {
        if (!eat('"')) return false;
        const char* start = p_;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                // The view excludes both quotes and points into the document.
                out = std::string_view(start, size_t(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) return false;
            ++p_;
        }
        return false;
    }

    // A string, number, true, false or null; objects and arrays decline.
    bool scalar(Value& v) {
        skip_space();
        if (p_ >= end_) return false;
        switch (*p_) {
        // The opening quote is still unread here, because plain_string takes it itself.
        case '"': v.s.kind = Scalar::String; return plain_string(v.text);
        case 'n': v.s.kind = Scalar::Null; return word("null");
        case 't': v.s.kind = Scalar::Bool; return word("true");
        case 'f': v.s.kind = Scalar::Bool; return word("false");
        default: return number(v);
        }
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Does not look past the word: in "nullx" the null is taken, and the x then fails the caller's
    // test for a comma or closing brace.
    bool word(std::string_view w) {
        if (size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    void digits() {
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }

    // JSON's number grammar. Integers within int64 and finite decimals only;
    // "-0", a larger integer or an overflow are left to the fuller readers.
    bool number(Value& v) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ >= end_ || !is_digit(*p_)) return false;
        // A leading zero stands alone. For 012 the number read is 0, and the 1 left behind makes
        // the caller's next eat fail, so the text is declined.
        if (*p_ == '0') ++p_;
        else digits();
        bool decimal = false;
        if (p_ < end_ && *p_ == '.') {
            decimal = true;
            ++p_;
            // A point needs a digit after it, so "1." is declined.
            if (p_ >= end_ || !is_digit(*p_)) return false;
            digits();
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            decimal = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ >= end_ || !is_digit(*p_)) return false;
            digits();
        }
        // The form decides the kind, not the value: 1e3 is Float 1000, while 1000 is Int. 1e400 is
        // out of range for a double and declines.
        if (decimal) {
            // Correctly rounded, as the general reader's strtod.
            const auto [end, ec] = std::from_chars(start, p_, v.s.d);
            v.s.kind = Scalar::Float;
            return ec == std::errc() && end == p_ && std::isfinite(v.s.d);
        }
        if (p_ - start == 2 && start[0] == '-' && start[1] == '0') return false;
        // The grammar was checked above, so what can still fail is the range: 9223372036854775807
        // is read, and one more declines.
        const auto [end, ec] = std::from_chars(start, p_, v.s.i);
        v.s.kind = Scalar::Int;
        return ec == std::errc() && end == p_;
    }

    const char* p_;
    const char* end_;
};

// Remembers the keys of one object to catch one given twice.
class KeySet {
public:
    // False for a key seen before or one too many to keep.
    bool add(std::string_view key) {
        // A linear search over a fixed array needs no allocation, and the few keys of a message
        // keep it short.
        for (size_t i = 0; i < count_; ++i)
            if (keys_[i] == key) return false;
        if (count_ == keys_.size()) return false;
        keys_[count_++] = key;
        return true;
    }

private:
    std::array<std::string_view, kMaxOtherKeys> keys_;
    size_t count_ = 0;
};

// Reads the object members of one element; the opening brace is taken.
bool scan_element(Scanner& in, PriceElement& element) {
    // An empty element is accepted and keeps its default fields; convert_price_elements decides
    // what becomes of it.
    if (in.eat('}')) return true;
    KeySet keys;
    for (;;) {
        std::string_view key;
        // Known and unknown members share this set, so the 33rd distinct key of an element
        // declines.
        if (!in.plain_string(key) || !in.eat(':') || !keys.add(key)) return false;
        Value value;
        if (!in.scalar(value)) return false;
        // The value of an unknown member has been checked as a scalar by now and is simply
        // dropped.
        if (const int id = price_field(key); id >= 0) {
            element.fields[size_t(id)] = value.s;
            if (id == Symbol && value.s.kind == Scalar::String) element.symbol = std::string(value.text);
        }
        // After a comma the loop demands another key, so {"a":1,} fails at the brace.
        if (in.eat(',')) continue;
        return in.eat('}');
    }
}

}  // namespace

std::optional<PriceEnvelope> scan_price_envelope(std::string_view text) {
    Scanner in(text);
    if (!in.eat('{')) return std::nullopt;
    // These optionals and saw_body also serve as "seen" marks: a second type, accountId or body
    // declines. The set named others guards the remaining root keys.
    std::optional<std::string_view> type;
    std::optional<Value> account;
    bool saw_body = false;
    std::vector<PriceElement> elements;
    KeySet others;
    if (!in.eat('}')) {
        for (;;) {
            std::string_view key;
            if (!in.plain_string(key) || !in.eat(':')) return std::nullopt;
            if (key == "type") {
                Value v;
                if (type || !in.scalar(v) || v.s.kind != Scalar::String || (v.text != "QUOTE" && v.text != "TRADE"))
                    return std::nullopt;
                type = v.text;
            } else if (key == "accountId") {
                Value v;
                if (account || !in.scalar(v)) return std::nullopt;
                // A decimal or boolean account is valid JSON but is left to the parser's events.
                if (v.s.kind != Scalar::Null && v.s.kind != Scalar::String && v.s.kind != Scalar::Int) return std::nullopt;
                account = v;
            } else if (key == "body") {
                if (saw_body || !in.eat('[')) return std::nullopt;
                saw_body = true;
                if (!in.eat(']')) {
                    for (;;) {
                        if (!in.eat('{')) return std::nullopt;
                        // The reference to the new element is used only until scan_element
                        // returns, before the vector can grow again.
                        if (!scan_element(in, elements.emplace_back())) return std::nullopt;
                        if (in.eat(',')) continue;
                        if (!in.eat(']')) return std::nullopt;
                        break;
                    }
                }
            } else {
                Value ignored;
                if (!others.add(key) || !in.scalar(ignored)) return std::nullopt;
            }
            if (in.eat(',')) continue;
            if (!in.eat('}')) return std::nullopt;
            break;
        }
    }
    // An empty root object also ends here, declined for want of a type. Text after the closing
    // brace declines too.
    if (!in.at_end() || !type || !saw_body) return std::nullopt;

    PriceEnvelope out;
    if (!convert_price_elements(*type == "QUOTE", elements, out.quotes, &out.trade_sizes)) return std::nullopt;
    out.type = std::string(*type);
    // A null or missing account leaves accountId at its default null.
    if (account && account->s.kind == Scalar::String) out.accountId = std::string(account->text);
    // Non-negative integers are unsigned in the general reader's tree.
    if (account && account->s.kind == Scalar::Int)
        out.accountId = account->s.i >= 0 ? Json(uint64_t(account->s.i)) : Json(account->s.i);
    return out;
}

}  // namespace tavrik::dxtrade
