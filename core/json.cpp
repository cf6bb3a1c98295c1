// JSON text → value, refusing what the plain DOM parser would silently accept:
// a key repeated in one object (the DOM parser keeps the last one, which would
// let a second "status" overwrite the first) and nesting so deep that walking
// the value recursively could exhaust the stack.

#include "core/json.h"

#include <exception>
#include <vector>

#include <fmt/format.h>

namespace tavrik {

namespace {

// Far beyond any message a broker sends, far below what recursion survives.
constexpr size_t kMaxDepth = 512;

// Builds the value from SAX events; returning false from an event stops the
// parse, and `error` says why.
class StrictBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    std::string error;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, const string_t&) { return place(Json(value)); }
    bool string(string_t& value) { return place(Json(std::move(value))); }
    bool binary(binary_t& value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        const auto& members = open_.back()->get_ref<const Json::object_t&>();
        if (members.count(name) != 0) {
            error = fmt::format("duplicate field `{}`", name);
            return false;
        }
        pending_key_ = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
        error = strip_id(failure.what());
        return false;
    }

private:
    // Puts a finished value where the parse currently is; returns where it landed.
    Json* put(Json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto& members = parent.get_ref<Json::object_t&>();
        return &members.emplace(std::move(pending_key_), std::move(value)).first->second;
    }

    bool place(Json value) {
        put(std::move(value));
        return true;
    }

    // Pointers into a parent stay valid: nothing is added to a container while
    // one of its children is still open.
    bool open(Json container) {
        if (open_.size() >= kMaxDepth) {
            error = fmt::format("JSON nested deeper than {} levels", kMaxDepth);
            return false;
        }
        open_.push_back(put(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    // "[json.exception.parse_error.101] parse error at …" → "parse error at …"
    static std::string strip_id(const char* what) {
        std::string text(what);
        if (!text.empty() && text.front() == '[') {
            const auto end = text.find("] ");
            if (end != std::string::npos) text.erase(0, end + 2);
        }
        return text;
    }

    std::vector<Json*> open_;
    std::string pending_key_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
    try {
        StrictBuilder builder;
        if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
            return Error::json(builder.error.empty() ? "invalid JSON" : builder.error);
        }
        return std::move(builder.root);
    } catch (const std::exception& failure) {
        return Error::json(failure.what());
    }
}

}  // namespace tavrik
