#include "core/dxtrade/price_reader.h"

#include "core/dxtrade/price_scanner.h"

#include <array>
#include <cstdint>
#include <limits>

namespace tavrik::dxtrade {

namespace {

// Members of QuoteWire and TradeWire together. Each message type checks its
// own; the others are recorded only to catch a key given twice.
enum FieldId { Symbol, Bid, Ask, MarkPrice, Date, Last, Volume, Quantity, Time, LastDirection, kFieldCount };

constexpr std::array<std::string_view, kFieldCount> kFieldNames{
    "symbol", "bid", "ask", "markPrice", "date", "last", "volume", "quantity", "time", "lastDirection"};

int field_id(std::string_view name) {
    for (int i = 0; i < kFieldCount; ++i)
        if (kFieldNames[i] == name) return i;
    return -1;
}

struct Scalar {
    enum Kind : uint8_t { Missing, Null, Int, UInt, Float, String, Bool } kind = Missing;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0.0;
};

struct Element {
    std::array<Scalar, kFieldCount> fields;
    std::string symbol;
};

// Reads one member as the wire records do: absent for missing or null,
// declined (false) for a value of another type.
bool as_number(const Scalar& s, std::optional<double>& out) {
    switch (s.kind) {
    case Scalar::Missing:
    case Scalar::Null: return true;
    case Scalar::Int: out = static_cast<double>(s.i); return true;
    case Scalar::UInt: out = static_cast<double>(s.u); return true;
    case Scalar::Float: out = s.d; return true;
    default: return false;
    }
}

bool as_integer(const Scalar& s, std::optional<int64_t>& out) {
    switch (s.kind) {
    case Scalar::Missing:
    case Scalar::Null: return true;
    case Scalar::Int: out = s.i; return true;
    case Scalar::UInt:
        if (s.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(s.u);
        return true;
    default: return false;
    }
}

bool symbol_ok(const Scalar& s) { return s.kind == Scalar::Missing || s.kind == Scalar::Null || s.kind == Scalar::String; }

// SAX events of nlohmann's parser; returning false stops the parse, which
// here always means "decline".
class PriceSax {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::optional<std::string> type;
    Json account;
    bool saw_body = false;
    std::vector<Element> elements;

    bool null() { return scalar(Scalar{Scalar::Null}); }
    bool boolean(bool) { return scalar(Scalar{Scalar::Bool}); }
    bool number_integer(int64_t v) { return scalar(Scalar{Scalar::Int, v}); }
    bool number_unsigned(uint64_t v) { return scalar(Scalar{Scalar::UInt, 0, v}); }
    bool number_float(double v, const string_t&) { return scalar(Scalar{Scalar::Float, 0, 0, v}); }
    bool string(string_t& v) {
        if (at_root_key(RootKey::Type)) {
            if (v != "QUOTE" && v != "TRADE") return false;  // not ours: stop early
            type = std::move(v);
            return true;
        }
        if (at_root_key(RootKey::Account)) {
            account = std::move(v);
            return true;
        }
        if (!stack_.empty() && stack_.back().kind == Kind::Element && stack_.back().field == Symbol)
            elements.back().symbol = std::move(v);
        return scalar(Scalar{Scalar::String});
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        Frame& f = stack_.back();
        if (f.kind == Kind::Element) {
            f.field = field_id(name);
            if (f.field >= 0) {
                const uint32_t bit = 1u << f.field;
                if (f.known & bit) return false;
                f.known |= bit;
                return true;
            }
        } else if (f.kind == Kind::Root) {
            f.root_key = name == "type" ? RootKey::Type
                         : name == "accountId" ? RootKey::Account
                         : name == "body"      ? RootKey::Body
                                               : RootKey::Other;
        }
        for (const std::string& seen : f.keys)
            if (seen == name) return false;
        f.keys.push_back(std::move(name));
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class Kind { Root, Body, Element, Other };
    enum class RootKey { None, Type, Account, Body, Other };

    struct Frame {
        Frame(Kind k, bool is_object) : kind(k), object(is_object) {}
        Kind kind;
        bool object;
        RootKey root_key = RootKey::None;
        int field = -1;      // Element: the member whose value comes next
        uint32_t known = 0;  // Element: the known members seen
        std::vector<std::string> keys;
    };

    // Far beyond any quote, far below what the general reader refuses.
    static constexpr size_t kMaxDepth = 64;

    bool at_root_key(RootKey key) const {
        return stack_.size() == 1 && stack_.back().root_key == key;
    }

    bool scalar(Scalar value) {
        if (stack_.empty()) return false;  // the document is not an object
        Frame& f = stack_.back();
        switch (f.kind) {
        case Kind::Root:
            if (f.root_key == RootKey::Type || f.root_key == RootKey::Body) return false;
            if (f.root_key == RootKey::Account) account = scalar_json(value);
            return true;
        case Kind::Body: return false;  // an element that is not an object
        case Kind::Element:
            if (f.field >= 0) elements.back().fields[static_cast<size_t>(f.field)] = value;
            return true;
        case Kind::Other: return true;
        }
        return false;
    }

    // accountId as a scalar value, for the envelope; strings are set in string().
    static Json scalar_json(const Scalar& s) {
        switch (s.kind) {
        case Scalar::Int: return Json(s.i);
        case Scalar::UInt: return Json(s.u);
        case Scalar::Float: return Json(s.d);
        default: return Json();
        }
    }

    bool open(bool object) {
        if (stack_.size() >= kMaxDepth) return false;
        if (stack_.empty()) {
            if (!object) return false;
            stack_.push_back(Frame{Kind::Root, true});
            return true;
        }
        Frame& f = stack_.back();
        Kind kind = Kind::Other;
        switch (f.kind) {
        case Kind::Root:
            if (f.root_key == RootKey::Type || f.root_key == RootKey::Account) return false;
            if (f.root_key == RootKey::Body) {
                if (object) return false;  // the body of a price message is a list
                saw_body = true;
                kind = Kind::Body;
            }
            break;
        case Kind::Body:
            if (!object) return false;
            elements.emplace_back();
            kind = Kind::Element;
            break;
        case Kind::Element:
            if (f.field >= 0) return false;  // a price member holding a list or object
            break;
        case Kind::Other: break;
        }
        stack_.push_back(Frame{kind, object});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

bool convert(const std::string& type, std::vector<Element>& elements, std::vector<PriceQuote>& out) {
    const bool quote = type == "QUOTE";
    out.reserve(elements.size());
    for (Element& e : elements) {
        const auto& f = e.fields;
        PriceQuote q;
        std::optional<int64_t> ignored;
        bool ok = symbol_ok(f[Symbol]);
        if (quote) {
            ok = ok && as_number(f[Bid], q.bid) && as_number(f[Ask], q.ask) && as_number(f[MarkPrice], q.last) &&
                 as_integer(f[Date], q.time);
        } else {
            ok = ok && as_number(f[Last], q.last) && as_integer(f[Time], q.time) && as_integer(f[Volume], ignored) &&
                 as_integer(f[Quantity], ignored) && as_integer(f[LastDirection], ignored);
        }
        if (!ok) return false;
        if (f[Symbol].kind != Scalar::String) continue;  // no symbol: nothing to update
        q.symbol = std::move(e.symbol);
        out.push_back(std::move(q));
    }
    return true;
}

}  // namespace

std::optional<PriceEnvelope> read_price_envelope(std::string_view text) {
    // The platform's usual form first; escapes, nested members and other
    // rarities through the parser's events.
    if (std::optional<PriceEnvelope> plain = scan_price_envelope(text)) return plain;
    PriceSax sax;
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!sax.type || !sax.saw_body) return std::nullopt;
    PriceEnvelope out;
    if (!convert(*sax.type, sax.elements, out.quotes)) return std::nullopt;
    out.type = std::move(*sax.type);
    out.accountId = std::move(sax.account);
    return out;
}

}  // namespace tavrik::dxtrade
