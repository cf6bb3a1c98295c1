#pragma once
// Reads the fields of one JSON object into a record, one call per field in
// declaration order. The first failure is kept and later calls do nothing, so
// a reader is a flat list of calls followed by finish().
//
// Every field: a missing key or null leaves it absent; keys nobody asks for are
// ignored. Errors name the field's path ("legs[1].instrument") and what was
// wrong with the value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tavrik::json_read {

// Compact JSON text of a value; text that is not valid UTF-8 is replaced, never thrown on.
std::string compact(const Json& value);

// Short description of a value for messages: "floating point `3.5`", "string \"NaN\"", "array".
std::string describe(const Json& value);

std::string join_path(const std::string& path, const std::string& key);

// "invalid type: <value>, expected <expected>[ at field `<path>`]"
Error type_error(const Json& value, const char* expected, const std::string& path);

class FieldReader {
public:
    // `record` names the expected type when `object` is not an object.
    FieldReader(const Json& object, const char* record, std::string path);

    void text(const char* key, std::optional<std::string>& out);
    void text_or_number(const char* key, std::optional<std::string>& out);
    void integer(const char* key, std::optional<int64_t>& out);
    void integer32(const char* key, std::optional<int32_t>& out);
    void decimal(const char* key, std::optional<double>& out);
    void lenient_decimal(const char* key, std::optional<double>& out);
    void boolean(const char* key, std::optional<bool>& out);
    void raw(const char* key, std::optional<std::string>& out);
    void text_map(const char* key, std::optional<std::map<std::string, std::string>>& out);

    // The same readers into the compact optionals of the order records.
    void text(const char* key, Text& out) { into(&FieldReader::text, key, out); }
    void text_or_number(const char* key, Text& out) { into(&FieldReader::text_or_number, key, out); }
    void raw(const char* key, Text& out) { into(&FieldReader::raw, key, out); }
    // The smallest i64 is refused as out of range: it is what SlimOptional
    // keeps for "absent".
    void integer(const char* key, SlimOptional<int64_t>& out);
    void lenient_decimal(const char* key, SlimOptional<double>& out) { into(&FieldReader::lenient_decimal, key, out); }

    // A nested record, read by `read(value, path)`.
    template <typename T, typename Read>
    void record(const char* key, std::optional<T>& out, Read read) {
        const Json* value = find(key);
        if (!value) return;
        auto result = read(*value, join_path(path_, key));
        if (!result) return fail(result.error());
        out = std::move(*result);
    }

    // An array of nested records.
    template <typename T, typename Read>
    void list(const char* key, std::optional<std::vector<T>>& out, Read read) {
        const Json* value = find(key);
        if (!value) return;
        const std::string path = join_path(path_, key);
        if (!value->is_array()) return fail(type_error(*value, "an array", path));
        std::vector<T> items;
        items.reserve(value->size());
        for (size_t i = 0; i < value->size(); ++i) {
            auto item = read((*value)[i], path + "[" + std::to_string(i) + "]");
            if (!item) return fail(item.error());
            items.push_back(std::move(*item));
        }
        out = std::move(items);
    }

    template <typename T, typename Read>
    void list(const char* key, OptionalList<T>& out, Read read) {
        std::optional<std::vector<T>> items;
        list(key, items, read);
        if (items) out = OptionalList<T>(std::move(*items));
    }

    // Ok, or the first failure.
    Status finish() const;

private:
    template <typename Wide, typename Compact>
    void into(void (FieldReader::*read)(const char*, std::optional<Wide>&), const char* key, Compact& out) {
        std::optional<Wide> value;
        (this->*read)(key, value);
        if (value) out = Compact(*value);
    }

    // The value under `key`, or null when it is absent, null, or a field already failed.
    const Json* find(const char* key) const;
    void fail(Error error);
    // The i64 under `key`, or absent after recording why not.
    std::optional<int64_t> whole_number(const char* key, const Json& value, const char* expected);

    const Json& object_;
    std::string path_;
    std::optional<Error> error_;
};

}  // namespace tavrik::json_read
