#pragma once
// Text: an optional, immutable piece of text in 16 bytes, for the string
// fields of records that are held by the thousand (a busy day's orders).
//
// Up to 15 bytes live inline. Longer text lives in one heap block that every
// copy shares (a reference count), so the copies of an order that the state,
// the session's order table and the order log hold cost no second buffer.
// Reads look like std::optional<std::string>'s, except that the text comes
// out as a std::string_view into the Text: it stays valid while the Text
// lives unchanged.

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrik {

class Text {
public:
    static constexpr size_t kInlineCapacity = 15;

    Text() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
    Text(std::nullopt_t) noexcept : Text() {}
    // A view without data (std::string_view{}, what an absent Text's view()
    // gives) makes an absent Text; a view of no bytes elsewhere an empty one.
    Text(std::string_view text) : Text() {
        if (text.data() != nullptr) assign(text);
    }
    Text(const std::string& text) : Text(std::string_view(text)) {}
    Text(const char* text) : Text(std::string_view(text)) {}
    Text(const std::optional<std::string>& text) : Text() {
        if (text) assign(*text);
    }
    Text(const Text& other) noexcept;
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    ~Text() { release(); }

    bool has_value() const noexcept { return tag() != kAbsent; }
    explicit operator bool() const noexcept { return has_value(); }

    // The text; empty when absent.
    std::string_view view() const noexcept;
    std::string_view operator*() const noexcept { return view(); }
    // `text->size()` and friends, as on an optional string.
    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const noexcept { return &text; }
    };
    Arrow operator->() const noexcept { return {view()}; }

    std::string value_or(std::string_view fallback) const {
        return std::string(has_value() ? view() : fallback);
    }
    // The text as a string; empty when absent.
    std::string str() const { return std::string(view()); }
    std::optional<std::string> to_optional() const {
        return has_value() ? std::optional<std::string>(str()) : std::nullopt;
    }
    // For the interfaces that take an optional string.
    operator std::optional<std::string>() const { return to_optional(); }
    void reset() noexcept;

    friend bool operator==(const Text& a, const Text& b) noexcept {
        return a.has_value() == b.has_value() && a.view() == b.view();
    }
    friend bool operator==(const Text& a, std::string_view b) noexcept { return a.has_value() && a.view() == b; }
    friend bool operator==(const Text& a, const std::string& b) noexcept { return a == std::string_view(b); }
    friend bool operator==(const Text& a, const char* b) noexcept { return a == std::string_view(b); }
    friend bool operator==(const Text& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const Text& a, const std::optional<std::string>& b) noexcept {
        return b ? a == std::string_view(*b) : !a.has_value();
    }

private:
    // bytes_[15] tells what the rest holds: 0 absent, 1..16 inline text of
    // length tag - 1, kShared a pointer to a SharedBlock in bytes_[0..7] and
    // the text's size in bytes_[8..11].
    static constexpr unsigned char kAbsent = 0;
    static constexpr unsigned char kShared = 0xFF;
    struct SharedBlock;

    unsigned char tag() const noexcept { return bytes_[15]; }
    SharedBlock* block() const noexcept;
    void assign(std::string_view text);
    void release() noexcept;

    unsigned char bytes_[16];
};

// What a test failure prints: the text in quotes, or nullopt.
void PrintTo(const Text& text, std::ostream* out);

}  // namespace tavrik
