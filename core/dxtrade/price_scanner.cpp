#include "core/dxtrade/price_scanner.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tavrik::dxtrade {

namespace {

// Members of QuoteWire and TradeWire together; a message type reads its own
// and the others only count for keys given twice.
enum FieldId { Symbol, Bid, Ask, MarkPrice, Date, Last, Volume, Quantity, Time, LastDirection, kFieldCount };

constexpr std::array<std::string_view, kFieldCount> kFieldNames{
    "symbol", "bid", "ask", "markPrice", "date", "last", "volume", "quantity", "time", "lastDirection"};

// More distinct unknown keys than this in one object: declined, rather than
// searched for twins one by one.
constexpr size_t kMaxOtherKeys = 32;

struct Value {
    enum Kind : uint8_t { Missing, Null, Int, Float, String, Bool } kind = Missing;
    int64_t i = 0;
    double d = 0.0;
    std::string_view text;
};

using Element = std::array<Value, kFieldCount>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
        case '"': v.kind = Value::String; return plain_string(v.text);
        case 'n': v.kind = Value::Null; return word("null");
        case 't': v.kind = Value::Bool; return word("true");
        case 'f': v.kind = Value::Bool; return word("false");
        default: return number(v);
        }
    }

private:
    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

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
        if (*p_ == '0') ++p_;
        else digits();
        bool decimal = false;
        if (p_ < end_ && *p_ == '.') {
            decimal = true;
            ++p_;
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
        if (decimal) {
            // Correctly rounded, as the general reader's strtod.
            const auto [end, ec] = std::from_chars(start, p_, v.d);
            v.kind = Value::Float;
            return ec == std::errc() && end == p_ && std::isfinite(v.d);
        }
        if (p_ - start == 2 && start[0] == '-') return false;
        const auto [end, ec] = std::from_chars(start, p_, v.i);
        v.kind = Value::Int;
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

int field_id(std::string_view name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (kFieldNames[size_t(i)] == name) return i;
    return -1;
}

// Reads the object members of one element; the opening brace is taken.
bool scan_element(Scanner& in, Element& element) {
    if (in.eat('}')) return true;
    KeySet keys;
    for (;;) {
        std::string_view key;
        if (!in.plain_string(key) || !in.eat(':') || !keys.add(key)) return false;
        Value value;
        if (!in.scalar(value)) return false;
        if (const int id = field_id(key); id >= 0) element[size_t(id)] = value;
        if (in.eat(',')) continue;
        return in.eat('}');
    }
}

// The member as the wire records read it: absent for missing or null, a
// decline (false) for any other JSON type.
bool as_number(const Value& v, std::optional<double>& out) {
    switch (v.kind) {
    case Value::Missing:
    case Value::Null: return true;
    case Value::Int: out = double(v.i); return true;
    case Value::Float: out = v.d; return true;
    default: return false;
    }
}

bool as_integer(const Value& v, std::optional<int64_t>& out) {
    switch (v.kind) {
    case Value::Missing:
    case Value::Null: return true;
    case Value::Int: out = v.i; return true;
    default: return false;
    }
}

bool convert(bool quote, const std::vector<Element>& elements, std::vector<PriceQuote>& out) {
    out.reserve(elements.size());
    for (const Element& f : elements) {
        const Value& symbol = f[Symbol];
        if (symbol.kind != Value::Missing && symbol.kind != Value::Null && symbol.kind != Value::String) return false;
        PriceQuote q;
        std::optional<int64_t> ignored;
        const bool ok = quote ? as_number(f[Bid], q.bid) && as_number(f[Ask], q.ask) &&
                                    as_number(f[MarkPrice], q.last) && as_integer(f[Date], q.time)
                              : as_number(f[Last], q.last) && as_integer(f[Time], q.time) &&
                                    as_integer(f[Volume], ignored) && as_integer(f[Quantity], ignored) &&
                                    as_integer(f[LastDirection], ignored);
        if (!ok) return false;
        if (symbol.kind != Value::String) continue;  // no symbol: nothing to update
        q.symbol = std::string(symbol.text);
        out.push_back(std::move(q));
    }
    return true;
}

}  // namespace

std::optional<PriceEnvelope> scan_price_envelope(std::string_view text) {
    Scanner in(text);
    if (!in.eat('{')) return std::nullopt;
    std::optional<std::string_view> type;
    std::optional<Value> account;
    bool saw_body = false;
    std::vector<Element> elements;
    KeySet others;
    if (!in.eat('}')) {
        for (;;) {
            std::string_view key;
            if (!in.plain_string(key) || !in.eat(':')) return std::nullopt;
            if (key == "type") {
                Value v;
                if (type || !in.scalar(v) || v.kind != Value::String || (v.text != "QUOTE" && v.text != "TRADE"))
                    return std::nullopt;
                type = v.text;
            } else if (key == "accountId") {
                Value v;
                if (account || !in.scalar(v)) return std::nullopt;
                if (v.kind != Value::Null && v.kind != Value::String && v.kind != Value::Int) return std::nullopt;
                account = v;
            } else if (key == "body") {
                if (saw_body || !in.eat('[')) return std::nullopt;
                saw_body = true;
                if (!in.eat(']')) {
                    for (;;) {
                        if (!in.eat('{')) return std::nullopt;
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
    if (!in.at_end() || !type || !saw_body) return std::nullopt;

    PriceEnvelope out;
    if (!convert(*type == "QUOTE", elements, out.quotes)) return std::nullopt;
    out.type = std::string(*type);
    if (account && account->kind == Value::String) out.accountId = std::string(account->text);
    // Non-negative integers are unsigned in the general reader's tree.
    if (account && account->kind == Value::Int)
        out.accountId = account->i >= 0 ? Json(uint64_t(account->i)) : Json(account->i);
    return out;
}

}  // namespace tavrik::dxtrade
