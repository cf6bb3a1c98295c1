/*
 * Checks the collected members of each price element for their type and turns them into quotes, in
 * order. The first wrong type ends the conversion with false; quotes of earlier elements are then
 * already in the output and their symbols moved out, so the result counts only when true is
 * returned.
 */
#include "core/dxtrade/price_fields.h"

#include <limits>
#include <optional>

namespace tavrik::dxtrade {

namespace {

// The names stand in the order of PriceField, because price_field returns the position as the
// member's index.
constexpr std::array<std::string_view, kPriceFieldCount> kFieldNames{
    "symbol", "bid", "ask", "markPrice", "date", "last", "volume", "quantity", "time", "lastDirection"};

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
        // The largest signed value, 9223372036854775807, still fits; one more is declined instead
        // of wrapping to a negative number. Floats are declined too, even a whole one such as 5.0.
        if (s.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(s.u);
        return true;
    default: return false;
    }
}

bool symbol_ok(const Scalar& s) { return s.kind == Scalar::Missing || s.kind == Scalar::Null || s.kind == Scalar::String; }

}  // namespace

int price_field(std::string_view name) {
    for (int i = 0; i < kPriceFieldCount; ++i)
        if (kFieldNames[size_t(i)] == name) return i;
    return -1;
}

bool convert_price_elements(bool quote, std::vector<PriceElement>& elements, std::vector<PriceQuote>& out,
                            std::vector<std::optional<int64_t>>* sizes) {
    out.reserve(elements.size());
    for (PriceElement& e : elements) {
        const auto& f = e.fields;
        PriceQuote q;
        std::optional<int64_t> ignored;
        std::optional<int64_t> size;
        bool ok = symbol_ok(f[Symbol]);
        if (quote) {
            ok = ok && as_number(f[Bid], q.bid) && as_number(f[Ask], q.ask) && as_number(f[MarkPrice], q.last) &&
                 as_integer(f[Date], q.time);
        } else {
            // Volume and direction are checked for their type only, and their values are dropped.
            ok = ok && as_number(f[Last], q.last) && as_integer(f[Time], q.time) && as_integer(f[Volume], ignored) &&
                 as_integer(f[Quantity], size) && as_integer(f[LastDirection], ignored);
        }
        if (!ok) return false;
        // Comes after the type checks, so a wrong member declines the message even in an element
        // without a symbol.
        if (f[Symbol].kind != Scalar::String) continue;  // no symbol: nothing to update
        q.symbol = std::move(e.symbol);
        out.push_back(std::move(q));
        // Pushed only beside a quote, which keeps both lists equally long; an absent size is
        // stored as empty.
        if (sizes && !quote) sizes->push_back(size);
    }
    return true;
}

}  // namespace tavrik::dxtrade
