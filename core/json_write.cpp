// The compact JSON form of an order, as the order log stores it: always the
// same 23 keys in the same order, so rows can be compared and read back
// without guessing which keys an order happened to carry.

#include <cmath>
#include <iterator>
#include <span>

#include <fmt/format.h>

#include "core/json.h"
#include "core/json_read.h"

namespace tavrik {

std::string format_decimal(double value) {
    std::string text = fmt::format("{}", value);
    // fmt gives the shortest text that reads back to the same double, but
    // writes whole numbers without a fraction ("1"); a decimal shows one.
    // Exponent forms ("1e+300") and "inf"/"nan" stay as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

namespace {

bool is_plain_ascii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// Writes one JSON object: `"key":value` pairs, an absent value as null.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    void end() { out_ += '}'; }

    // `value`: a std::optional, Text or SlimOptional.
    template <typename Optional>
    void field(const char* key, const Optional& value) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += key;  // keys are our own ASCII names
        out_ += "\":";
        if (value) {
            write(*value);
        } else {
            out_ += "null";
        }
    }

private:
    void write(std::string_view text) {
        if (is_plain_ascii(text)) {
            out_ += '"';
            out_ += text;
            out_ += '"';
        } else {
            // Escapes, and replaces bytes that are not UTF-8 rather than failing.
            out_ += json_read::compact(Json(text));
        }
    }
    void write(int64_t number) { fmt::format_to(std::back_inserter(out_), "{}", number); }
    void write(bool flag) { out_ += flag ? "true" : "false"; }
    // NaN and infinities have no JSON form.
    void write(double number) { out_ += std::isfinite(number) ? format_decimal(number) : "null"; }
    void write(std::span<const OrderLeg> legs) {
        out_ += '[';
        for (size_t i = 0; i < legs.size(); ++i) {
            if (i > 0) out_ += ',';
            write(legs[i]);
        }
        out_ += ']';
    }
    void write(const OrderLeg& leg) {
        ObjectWriter object(out_);
        object.field("instrument", leg.instrument);
        object.field("positionEffect", leg.positionEffect);
        object.field("price", leg.price);
        object.field("legRatio", leg.legRatio);
        object.field("quantity", leg.quantity);
        object.field("filledQuantity", leg.filledQuantity);
        object.field("remainingQuantity", leg.remainingQuantity);
        object.field("averagePrice", leg.averagePrice);
        object.end();
    }

    std::string& out_;
    bool first_ = true;
};

}  // namespace

std::string order_to_json(const Order& order) {
    std::string out;
    out.reserve(512);
    ObjectWriter object(out);
    object.field("account", order.account);
    object.field("orderId", order.orderId);
    object.field("orderCode", order.orderCode);
    object.field("version", order.version);
    object.field("clientOrderId", order.clientOrderId);
    object.field("actionCode", order.actionCode);
    object.field("legCount", order.legCount);
    object.field("type", order.type);
    object.field("instrument", order.instrument);
    object.field("status", order.status);
    object.field("finalStatus", order.finalStatus);
    object.field("side", order.side);
    object.field("tif", order.tif);
    object.field("legs", order.legs);
    object.field("issueTime", order.issueTime);
    object.field("transactionTime", order.transactionTime);
    object.field("orderChainId", order.orderChainId);
    object.field("quantity", order.quantity);
    object.field("limitPrice", order.limitPrice);
    object.field("averagePrice", order.averagePrice);
    object.field("filledQuantity", order.filledQuantity);
    object.field("remainingQuantity", order.remainingQuantity);
    object.field("timeInForce", order.timeInForce);
    // instruments, createdTime, modifiedTime and lastFillTime are read only.
    object.end();
    return out;
}

}  // namespace tavrik
