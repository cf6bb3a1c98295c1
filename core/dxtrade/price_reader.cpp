/*
 * Turns the text of a QUOTE or TRADE message into a price envelope, or answers nullopt without a
 * reason. The text goes first to scan_price_envelope; if that declines, nlohmann's parser reads it
 * again from the start and drives PriceSax, whose stack of open objects and lists tells what each
 * value belongs to. Scalars of the body's elements gather in a plain list, because "body" may come
 * before "type". Only after a complete parse does convert_price_elements turn that list into
 * quotes.
 */
#include "core/dxtrade/price_reader.h"

#include <cstdint>

#include "core/dxtrade/price_fields.h"
#include "core/dxtrade/price_scanner.h"

namespace tavrik::dxtrade {

namespace {

// SAX events of nlohmann's parser; returning false stops the parse, which
// here always means "decline".
class PriceSax {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Stays empty until a root "type" string is accepted, which is how a missing type is noticed
    // after the parse.
    std::optional<std::string> type;
    Json account;
    bool saw_body = false;
    std::vector<PriceElement> elements;

    bool null() { return scalar(Scalar{Scalar::Null}); }
    bool boolean(bool v) {
        if (at_root_key(RootKey::Account)) {
            account = v;  // kept as the general reader keeps it, not as null
            return true;
        }
        return scalar(Scalar{Scalar::Bool});
    }
    // The parser reports an integer with a minus sign here and one without it as unsigned: -5
    // becomes Int -5, while 5 becomes UInt 5. One that fits neither 64-bit type arrives as
    // number_float.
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
        // Only a string directly in the element counts. Inside a nested object the top frame is
        // Other, so a "symbol" there cannot overwrite this one.
        if (!stack_.empty() && stack_.back().kind == Kind::Element && stack_.back().field == Symbol)
            elements.back().symbol = std::move(v);
        // The Scalar carries the kind alone; no string's text but the symbol's is kept for an
        // element.
        return scalar(Scalar{Scalar::String});
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Notes which member the next value belongs to and declines a key given twice. The parser
    // raises this only inside an object, so the stack is never empty here.
    bool key(string_t& name) {
        Frame& f = stack_.back();
        if (f.kind == Kind::Element) {
            f.field = price_field(name);
            if (f.field >= 0) {
                // A known member is tracked by one bit and skips the name list: field 3 sets bit
                // 8, and a second key for field 3 finds it set and stops the parse. This needs
                // field numbers below 32.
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
        // Root keys, unknown element members and the keys of nested objects are compared by name,
        // so a twin in an ignored object also declines the message.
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

    // The depth test keeps nested keys apart: in {"x":{"type":"A"}} two frames are open when "A"
    // arrives, so it is not taken for the message's type.
    bool at_root_key(RootKey key) const {
        return stack_.size() == 1 && stack_.back().root_key == key;
    }

    // Files a value according to the innermost open frame. Values of unknown members are dropped,
    // but a value where a list or an element is required ends the parse.
    bool scalar(Scalar value) {
        if (stack_.empty()) return false;  // the document is not an object
        Frame& f = stack_.back();
        switch (f.kind) {
        case Kind::Root:
            // A string type was already taken in string(), so a type reaching this point has the
            // wrong kind; a body must be a list, and even null is declined.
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

    // Decides from the parent frame what the new object or list is, then pushes its frame.
    bool open(bool object) {
        // With 64 containers open the next one is declined, so the stack stays bounded whatever
        // the text holds.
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
            // Added before the element's frame, so elements.back() is the one being filled.
            // Nothing inside an element can open another, as its children become Other.
            elements.emplace_back();
            kind = Kind::Element;
            break;
        case Kind::Element:
            if (f.field >= 0) return false;  // a price member holding a list or object
            break;
        case Kind::Other: break;
        }
        // The push may move the frames and leave f dangling, so f must not be used after it.
        stack_.push_back(Frame{kind, object});
        return true;
    }

    bool close() {
        // The parser pairs each end with an earlier start, so there is a frame to pop.
        stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
};

}  // namespace

std::optional<PriceEnvelope> read_price_envelope(std::string_view text) {
    // The platform's usual form first; escapes, nested members and other
    // rarities through the parser's events.
    if (std::optional<PriceEnvelope> plain = scan_price_envelope(text)) return plain;
    PriceSax sax;
    try {
        // The parser also requires the end of the text after the root object; trailing characters
        // reach parse_error and decline.
        if (!Json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // accountId is not required: when missing, account keeps its default null.
    if (!sax.type || !sax.saw_body) return std::nullopt;
    PriceEnvelope out;
    if (!convert_price_elements(*sax.type == "QUOTE", sax.elements, out.quotes, &out.trade_sizes)) return std::nullopt;
    out.type = std::move(*sax.type);
    out.accountId = std::move(sax.account);
    return out;
}

}  // namespace tavrik::dxtrade
