/*
 * Turns the values under named keys of one JSON object into typed optionals and builds the error
 * text for values that do not fit. Apart from text_or_number and lenient_decimal, which use the
 * free functions shared with the adapters, the field methods look a value up with find(), then set
 * the caller's output or record an error through fail(). Integers of every width pass through
 * whole_number first. A failed read returns nothing to its caller, so finish() must be asked
 * before the record is used.
 */
#include "core/json_read.h"

#include <limits>

#include <fmt/format.h>

namespace tavrik::json_read {

namespace {
// Long strings in an error would flood the one-line status bar.
constexpr size_t kMaxQuoted = 40;

std::string quoted(const std::string& text) {
    std::string shown = compact(Json(text));
    // The size includes the surrounding quotes, so 38 plain ASCII characters is the longest string
    // shown whole.
    if (shown.size() <= kMaxQuoted) return shown;
    size_t cut = kMaxQuoted;
    // Never split a UTF-8 sequence or an escape.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    const size_t escape = shown.rfind('\\', cut);
    if (escape != std::string::npos && cut - escape < 6) cut = escape;
    // The cut dropped the closing quote, so one is put back after the ellipsis: fifty letters
    // become the opening quote, 39 letters, the ellipsis and a quote.
    return shown.substr(0, cut) + "…\"";
}

Error invalid_value(const Json& value, const char* expected, const std::string& path) {
    std::string text = fmt::format("invalid value: {}, expected {}", describe(value), expected);
    if (!path.empty()) text += fmt::format(" at field `{}`", path);
    return Error::json(std::move(text));
}
}  // namespace

std::string compact(const Json& value) {
    // The -1 keeps everything on one line, and false leaves non-ASCII characters as UTF-8 instead
    // of escaping them, which is why quoted() has to look for multi-byte sequences.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
        // format_decimal keeps the fraction, so 3.0 is reported as `3.0` and can be told from the
        // integer 3.
        case Json::value_t::number_float: return fmt::format("floating point `{}`", format_decimal(value.get<double>()));
        case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        case Json::value_t::binary: return "binary data";
        case Json::value_t::discarded: return "discarded value";
    }
    return "unknown value";
}

std::string join_path(const std::string& path, const std::string& key) {
    // An empty path is the top-level record, whose fields get no leading dot: `legs`, but
    // `legs[1].instrument` one level down.
    return path.empty() ? key : path + "." + key;
}

Error type_error(const Json& value, const char* expected, const std::string& path) {
    std::string text = fmt::format("invalid type: {}, expected {}", describe(value), expected);
    if (!path.empty()) text += fmt::format(" at field `{}`", path);
    return Error::json(std::move(text));
}

FieldReader::FieldReader(const Json& object, const char* record, std::string path)
    : object_(object), path_(std::move(path)) {
    // Uses path_ because path has been moved from. The object is held by reference and must
    // outlive the reader.
    if (!object_.is_object()) fail(type_error(object_, fmt::format("struct {}", record).c_str(), path_));
}

Status FieldReader::finish() const {
    if (error_) return *error_;
    return {};
}

const Json* FieldReader::find(const char* key) const {
    if (error_) return nullptr;
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

void FieldReader::fail(Error error) {
    if (!error_) error_ = std::move(error);
}

void FieldReader::text(const char* key, std::optional<std::string>& out) {
    const Json* value = find(key);
    if (!value) return;
    if (!value->is_string()) return fail(type_error(*value, "a string", join_path(path_, key)));
    out = value->get<std::string>();
}

void FieldReader::text_or_number(const char* key, std::optional<std::string>& out) {
    // string_or_number does not go through find(), so the check for an earlier failure is made
    // here.
    if (error_) return;
    out = string_or_number(object_, key);
}

std::optional<int64_t> FieldReader::whole_number(const char* key, const Json& value, const char* expected) {
    // Tested first because is_number_integer() is also true for unsigned values; without the range
    // check 9223372036854775808 would turn into a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(invalid_value(value, expected, join_path(path_, key)));
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    fail(type_error(value, expected, join_path(path_, key)));
    return std::nullopt;
}

void FieldReader::integer(const char* key, std::optional<int64_t>& out) {
    const Json* value = find(key);
    if (!value) return;
    if (auto number = whole_number(key, *value, "i64")) out = *number;
}

void FieldReader::integer(const char* key, SlimOptional<int64_t>& out) {
    const Json* value = find(key);
    if (!value) return;
    const auto number = whole_number(key, *value, "i64");
    if (!number) return;
    if (!SlimOptional<int64_t>::holds(*number)) return fail(invalid_value(*value, "i64", join_path(path_, key)));
    out = *number;
}

void FieldReader::integer32(const char* key, std::optional<int32_t>& out) {
    const Json* value = find(key);
    if (!value) return;
    const auto number = whole_number(key, *value, "i32");
    if (!number) return;
    // Compared at 64 bits before the cast, so 2147483648 is refused rather than wrapped to a
    // negative number.
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
        return fail(invalid_value(*value, "i32", join_path(path_, key)));
    }
    out = static_cast<int32_t>(*number);
}

void FieldReader::decimal(const char* key, std::optional<double>& out) {
    const Json* value = find(key);
    if (!value) return;
    // is_number() also accepts integers, so 5 reads as 5.0, while the text "NaN" fails the record,
    // unlike in lenient_decimal.
    if (!value->is_number()) return fail(type_error(*value, "f64", join_path(path_, key)));
    out = value->get<double>();
}

void FieldReader::lenient_decimal(const char* key, std::optional<double>& out) {
    if (error_) return;
    out = nan_as_none(object_, key);
}

void FieldReader::boolean(const char* key, std::optional<bool>& out) {
    const Json* value = find(key);
    if (!value) return;
    if (!value->is_boolean()) return fail(type_error(*value, "a boolean", join_path(path_, key)));
    out = value->get<bool>();
}

void FieldReader::raw(const char* key, std::optional<std::string>& out) {
    const Json* value = find(key);
    if (!value) return;
    // Takes a value of any type; a string keeps its JSON quotes here, which text_or_number would
    // strip.
    out = compact(*value);
}

void FieldReader::text_map(const char* key, std::optional<std::map<std::string, std::string>>& out) {
    const Json* value = find(key);
    if (!value) return;
    const std::string path = join_path(path_, key);
    if (!value->is_object()) return fail(type_error(*value, "an object of strings", path));
    std::map<std::string, std::string> entries;
    for (const auto& [name, entry] : value->items()) {
        // A null entry fails here, although a null field counts as absent. Collecting into a local
        // map leaves `out` untouched when an entry is refused.
        if (!entry.is_string()) return fail(type_error(entry, "a string", join_path(path, name)));
        entries.emplace(name, entry.get<std::string>());
    }
    out = std::move(entries);
}

}  // namespace tavrik::json_read
