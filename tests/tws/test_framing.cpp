// Framing over a byte stream.

#include <gtest/gtest.h>

#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using testing::from_hex;
using testing::wire;

// Checks that FrameBuffer turns an arbitrarily chopped byte stream back into whole payloads. A
// frame is a four-byte big-endian length followed by that many bytes. Tests append bytes, then
// drain() calls next() until it yields an empty result, meaning more bytes are needed. An error
// also stops the loop, after it is recorded as a failure.
std::vector<std::string> drain(FrameBuffer& buffer) {
    std::vector<std::string> out;
    for (;;) {
        auto frame = buffer.next();
        EXPECT_TRUE(frame.ok());
        if (!frame.ok() || !*frame) return out;
        out.emplace_back(**frame);
    }
}

TEST(FrameBuffer, ServerHelloFromItsBytes) {
    FrameBuffer buffer(0xFFFFFF);
    // The prefix 0x1A is 26: four bytes for "200" with its terminator and 22 for the timestamp
    // with its own.
    buffer.append(from_hex("00 00 00 1A 32 30 30 00 32 30 32 35 30 31 31 35 20 30 39 3A 33 30 3A 30 30 20 45 53 54 00"));
    EXPECT_EQ(drain(buffer), (std::vector<std::string>{wire("200|20250115 09:30:00 EST|")}));
}

TEST(FrameBuffer, ReassemblesAnySplitOfSeveralFrames) {
    // The empty frame must come out as an empty string, not be mistaken for "nothing yet".
    std::string stream = frame(wire("9|1|43|")) + frame(wire("15|1|DU1,DU2|")) + frame("") + frame(wire("62|1|"));
    // Every split point, also inside the length prefix.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameBuffer buffer(1000);
        buffer.append(stream.substr(0, cut));
        auto frames = drain(buffer);
        buffer.append(stream.substr(cut));
        auto rest = drain(buffer);
        frames.insert(frames.end(), rest.begin(), rest.end());
        EXPECT_EQ(frames, (std::vector<std::string>{wire("9|1|43|"), wire("15|1|DU1,DU2|"), "", wire("62|1|")}))
            << "cut at " << cut;
        EXPECT_EQ(buffer.pending_bytes(), 0u);
    }
}

TEST(FrameBuffer, LengthAboveTheBoundIsFatalEvenBeforeThePayloadArrives) {
    FrameBuffer buffer(0xFFFFFF);
    // 0x01000000 is 16777216, one over the bound.
    buffer.append(from_hex("01 00 00 00"));
    auto frame = buffer.next();
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code, ErrorCode::Protocol);
    EXPECT_NE(frame.error().message.find("16777216 bytes exceeds the limit of 16777215"), std::string::npos);

    // The bound is inclusive: eight bytes pass a limit of eight.
    FrameBuffer at_bound(8);
    at_bound.append(from_hex("00 00 00 08") + std::string(8, 'x'));
    EXPECT_EQ(drain(at_bound).size(), 1u);
}

}  // namespace
}  // namespace tavrik::tws
