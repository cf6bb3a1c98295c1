/*
 * Reads typed members out of one JSON object and words each mismatch. The typed getters go through
 * lookup, which settles missing and null members by mode, and then check the type themselves. The
 * first failure is stored and makes later reads return absent, so a caller can read a whole record
 * and check once at the end. The reader keeps only a pointer, so the JSON value must outlive it.
 */
#include "core/dxtrade/wire_reader.h"

#include <limits>

#include <fmt/format.h>

namespace tavrik::dxtrade {

std::string describe_json(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // The parser stores -5 as a signed integer and 5 as an unsigned one, so both cases are needed
    // to print the full range of each.
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "an unexpected value";
    }
}

FieldReader::FieldReader(const Json& object, const char* record) : object_(&object) {
    // This failure also protects the getters: they return on a stored error before calling find,
    // which must not run on a non-object.
    if (!object.is_object()) fail(fmt::format("invalid type: {}, expected struct {}", describe_json(object), record));
}

void FieldReader::fail(std::string message) {
    // Later messages are dropped, so the error names the first field that failed in reading order.
    if (!error_) error_ = std::move(message);
}

// Null has two meanings for the caller: a permitted absence or a failure just recorded. Only the
// stored error tells them apart. `expected` is used solely to word the null case.
const Json* FieldReader::lookup(const char* key, Field mode, const char* expected) {
    if (error_) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end()) {
        if (mode == Field::Required) fail(fmt::format("missing field `{}`", key));
        return nullptr;
    }
    if (it->is_null()) {
        if (mode != Field::Optional) fail(fmt::format("invalid type: null, expected {} at field `{}`", expected, key));
        return nullptr;
    }
    return &*it;
}

// Unlike lookup, this hands a null member back as a JSON null when the mode is NullIsError or
// Required. Judging it is then up to the caller: an account id may be null, while read_array
// refuses it as not a sequence.
const Json* FieldReader::value(const char* key, Field mode) {
    if (error_) return nullptr;
    auto it = object_->find(key);
    if (it == object_->end()) {
        if (mode == Field::Required) fail(fmt::format("missing field `{}`", key));
        return nullptr;
    }
    if (it->is_null() && mode == Field::Optional) return nullptr;
    return &*it;
}

std::optional<std::string> FieldReader::text(const char* key, Field mode) {
    const Json* v = lookup(key, mode, "a string");
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        fail(fmt::format("invalid type: {}, expected a string at field `{}`", describe_json(*v), key));
        return std::nullopt;
    }
    return v->get_ref<const std::string&>();
}

std::optional<int64_t> FieldReader::integer(const char* key, Field mode) {
    const Json* v = lookup(key, mode, "i64");
    if (!v) return std::nullopt;
    // is_number_integer is also true for unsigned values, so they are excluded here and
    // range-checked below.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // 9223372036854775807 still fits; 9223372036854775808 would turn negative in the cast and
        // is refused instead.
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
        fail(fmt::format("invalid value: integer `{}`, expected i64 at field `{}`", u, key));
        return std::nullopt;
    }
    // Floating point values end here too, so 5.0 is refused even though it is whole.
    fail(fmt::format("invalid type: {}, expected i64 at field `{}`", describe_json(*v), key));
    return std::nullopt;
}

std::optional<double> FieldReader::number(const char* key, Field mode) {
    const Json* v = lookup(key, mode, "f64");
    if (!v) return std::nullopt;
    // Any JSON number passes, so the integer 5 reads as 5.0, but the string "5" is a mismatch.
    if (!v->is_number()) {
        fail(fmt::format("invalid type: {}, expected f64 at field `{}`", describe_json(*v), key));
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<bool> FieldReader::boolean(const char* key, Field mode) {
    const Json* v = lookup(key, mode, "a boolean");
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        fail(fmt::format("invalid type: {}, expected a boolean at field `{}`", describe_json(*v), key));
        return std::nullopt;
    }
    return v->get<bool>();
}

// An empty array gives an empty list, which is distinct from absent. One element that is not a
// string, null included, fails the whole field.
std::optional<std::vector<std::string>> FieldReader::text_list(const char* key, Field mode) {
    const Json* v = lookup(key, mode, "a sequence");
    if (!v) return std::nullopt;
    if (!v->is_array()) {
        fail(fmt::format("invalid type: {}, expected a sequence at field `{}`", describe_json(*v), key));
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const Json& element : *v) {
        if (!element.is_string()) {
            fail(fmt::format("invalid type: {}, expected a string in field `{}`", describe_json(element), key));
            return std::nullopt;
        }
        out.push_back(element.get_ref<const std::string&>());
    }
    return out;
}

}  // namespace tavrik::dxtrade
