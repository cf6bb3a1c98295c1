/*
 * Turns '|'-text into wire bytes, runs them through decode_message and hands the typed record to
 * the calling test, noting failures without stopping it.
 */
#pragma once
// Decodes one '|'-written test vector and expects it whole and of kind T.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "core/ibkr/tws/incoming.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws::testing {

template <typename T>
T decode_as(std::string_view vector) {
    std::string payload = wire(vector);
    FieldReader reader(payload);
    auto message = decode_message(reader);
    EXPECT_TRUE(message.ok()) << (message.ok() ? "" : message.error().message);
    EXPECT_EQ(reader.fields_left(), 0u) << "fields left over in " << vector.substr(0, 40);
    // A failed decode or another kind gives back T{}, so the caller's checks go on instead of
    // std::get throwing.
    if (!message.ok() || !std::holds_alternative<T>(*message)) {
        ADD_FAILURE() << "decoded to the wrong kind of message: " << vector.substr(0, 40);
        return T{};
    }
    return std::get<T>(std::move(*message));
}

}  // namespace tavrik::tws::testing
