/*
 * Stores text either inside the object's 16 bytes or in a counted heap block, with the last byte
 * as the tag that says which. Copies duplicate the bytes and raise the count, moves take the bytes
 * and leave the source absent, and release drops the count and frees the block with its last
 * holder.
 */
#include "core/text.h"

#include <atomic>
#include <new>

namespace tavrik {

// The block holds the reference count and the bytes; the size lives in the
// Text beside the pointer (bytes_[8..11]). A 20-byte time text is then one
// 32-byte heap chunk instead of 48: two per order, ten thousand orders a day.
struct Text::SharedBlock {
    std::atomic<uint32_t> references;
    char data[1];  // really as many bytes as the Text's size says

    static SharedBlock* make(std::string_view text) {
        void* memory = ::operator new(offsetof(SharedBlock, data) + text.size());
        auto* block = static_cast<SharedBlock*>(memory);
        // Raw memory holds no object yet, so the count is constructed in place; release destroys
        // it by hand to match.
        new (&block->references) std::atomic<uint32_t>(1);
        std::memcpy(block->data, text.data(), text.size());
        return block;
    }
};

Text::SharedBlock* Text::block() const noexcept {
    SharedBlock* pointer;
    // Meaningful only when the tag is kShared; otherwise these bytes are text or zeros.
    std::memcpy(&pointer, bytes_, sizeof pointer);
    return pointer;
}

// Overwrites the bytes without releasing them, so it must run on an absent Text, as the
// constructors do.
void Text::assign(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        // An empty text gets tag 1, which keeps it apart from absent; 15 bytes give 16.
        bytes_[15] = static_cast<unsigned char>(text.size() + 1);
        return;
    }
    SharedBlock* shared = SharedBlock::make(text);
    std::memcpy(bytes_, &shared, sizeof shared);
    const auto size = uint32_t(text.size());
    std::memcpy(bytes_ + sizeof shared, &size, sizeof size);
    bytes_[15] = kShared;
}

void Text::release() noexcept {
    if (tag() == kShared) {
        SharedBlock* shared = block();
        // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
        if (shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            shared->references.~atomic();
            ::operator delete(shared);
        }
    }
    // Leaves the tag at kAbsent, so a second release does nothing.
    std::memset(bytes_, 0, sizeof bytes_);
}

Text::Text(const Text& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    if (tag() == kShared) block()->references.fetch_add(1, std::memory_order_relaxed);
}

Text::Text(Text&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // The reference passes over with the bytes; clearing the source keeps its destructor from
    // dropping it.
    std::memset(other.bytes_, 0, sizeof other.bytes_);
}

Text& Text::operator=(const Text& other) noexcept {
    if (this != &other) {
        if (other.tag() == kShared) other.block()->references.fetch_add(1, std::memory_order_relaxed);
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memset(other.bytes_, 0, sizeof other.bytes_);
    }
    return *this;
}

std::string_view Text::view() const noexcept {
    const unsigned char t = tag();
    if (t == kAbsent) return {};
    if (t == kShared) {
        uint32_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(SharedBlock*), sizeof size);
        return {block()->data, size};
    }
    // This view points into the object itself, so it ends with this Text even if a copy lives on.
    return {reinterpret_cast<const char*>(bytes_), size_t(t - 1)};
}

void Text::reset() noexcept { release(); }

void PrintTo(const Text& text, std::ostream* out) {
    if (text.has_value()) {
        *out << '"' << text.view() << '"';
    } else {
        *out << "nullopt";
    }
}

}  // namespace tavrik
