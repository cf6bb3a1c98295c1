#pragma once
// Field-by-field reading of the platform's JSON objects into wire records.
//
// A FieldReader reads typed members of one JSON object and remembers the
// first mismatch; after that every getter answers "absent". The record
// reader checks ok() once at the end, which keeps each record a flat list of
// field reads. Messages name the field and what was wrong with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/result.h"

namespace tavrik::dxtrade {

// How a member's absence and a JSON null are taken.
enum class Field {
    Optional,     // missing or null: absent
    NullIsError,  // missing: absent; null: type error
    Required,     // missing: error; null: type error
};

// "string \"NaN\"", "integer `5`", "floating point `3.5`", "null", …
std::string describe_json(const Json& value);

class FieldReader {
public:
    // `record` names the record in messages about the object itself.
    FieldReader(const Json& object, const char* record);

    std::optional<std::string> text(const char* key, Field mode = Field::Optional);
    std::optional<int64_t> integer(const char* key, Field mode = Field::Optional);
    std::optional<double> number(const char* key, Field mode = Field::Optional);
    std::optional<bool> boolean(const char* key, Field mode = Field::Optional);
    std::optional<std::vector<std::string>> text_list(const char* key, Field mode = Field::Optional);
    // The member itself, or nullptr when missing (or null, in Optional mode).
    const Json* value(const char* key, Field mode = Field::Optional);

    bool ok() const { return !error_; }
    // The first mismatch as a JSON error; only meaningful when !ok().
    Error error() const { return Error::json(*error_); }

    void fail(std::string message);

private:
    const Json* lookup(const char* key, Field mode, const char* expected);

    const Json* object_;
    std::optional<std::string> error_;
};

// Reads every element of a JSON array with `read_one` (a function from
// const Json& to Result<T>); fails on a non-array or on the first bad element.
template <typename T, typename ReadOne>
Result<std::vector<T>> read_array(const Json& value, ReadOne read_one) {
    if (!value.is_array()) return Error::json("invalid type: " + describe_json(value) + ", expected a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const Json& element : value) {
        Result<T> one = read_one(element);
        if (!one) return one.error();
        out.push_back(std::move(*one));
    }
    return out;
}

}  // namespace tavrik::dxtrade
