// Framing over a byte stream, and exact decimal quantities.

#include <gtest/gtest.h>

#include "core/ibkr/tws/decimal.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "tests/tws/wire_text.h"

namespace tavrik::tws {
namespace {

using testing::from_hex;
using testing::wire;

// Calls next() until it yields an empty optional, which means no complete frame is buffered, and
// keeps the frames in order. An error ends the loop too, after the expectation has recorded it. A
// zero-length frame is a present but empty value, so it lands in the result as "".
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
    // The prefix 00 00 00 1A is 26 in big-endian order: 4 bytes for "200" and its terminator, 22
    // for the time text and its own.
    buffer.append(from_hex("00 00 00 1A 32 30 30 00 32 30 32 35 30 31 31 35 20 30 39 3A 33 30 3A 30 30 20 45 53 54 00"));
    EXPECT_EQ(drain(buffer), (std::vector<std::string>{wire("200|20250115 09:30:00 EST|")}));
}

TEST(FrameBuffer, ReassemblesAnySplitOfSeveralFrames) {
    std::string stream = frame(wire("9|1|43|")) + frame(wire("15|1|DU1,DU2|")) + frame("") + frame(wire("62|1|"));
    // Every split point, also inside the length prefix.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameBuffer buffer(1000);
        buffer.append(stream.substr(0, cut));
        // Draining between the two appends forces the buffer to hold a partial frame. With a cut
        // at 13, the first frame (4 + 7 bytes) comes out and 2 bytes of the next prefix wait for
        // the second append.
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
    // Just the prefix, with no payload: 0x01000000 is 16777216, one above the limit, so the error
    // must come from the length alone.
    buffer.append(from_hex("01 00 00 00"));
    auto frame = buffer.next();
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code, ErrorCode::Protocol);
    EXPECT_NE(frame.error().message.find("16777216 bytes exceeds the limit of 16777215"), std::string::npos);

    // The limit is inclusive: a payload of exactly 8 bytes passes a bound of 8.
    FrameBuffer at_bound(8);
    at_bound.append(from_hex("00 00 00 08") + std::string(8, 'x'));
    EXPECT_EQ(drain(at_bound).size(), 1u);
}

TEST(DecimalText, ParsesExactlyAndTreatsSentinelsAsUnset) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> units;  // nullopt: unset
        const char* back;
    };
    // One unit is 0.00000001, so "1.2300" becomes 123000000 units and prints as "1.23" without its
    // trailing zeros. The extreme integer and double values stand for "no value", as does empty
    // text, and print as "".
    const Case cases[] = {
        {"100", 100 * Decimal::kScale, "100"},
        {"0.5", Decimal::kScale / 2, "0.5"},
        {"-500", -500 * Decimal::kScale, "-500"},
        {"0.00000001", 1, "0.00000001"},
        {"1.2300", 123 * Decimal::kScale / 100, "1.23"},
        {"0", 0, "0"},
        {".5", Decimal::kScale / 2, "0.5"},
        {"1E+2", 100 * Decimal::kScale, "100"},
        {"", std::nullopt, ""},
        {"2147483647", std::nullopt, ""},
        {"9223372036854775807", std::nullopt, ""},
        {"-9223372036854775808", std::nullopt, ""},
        {"1.7976931348623157E308", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto d = Decimal::parse(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->is_set(), c.units.has_value()) << c.text;
        if (c.units) EXPECT_EQ(d->units(), *c.units) << c.text;
        EXPECT_EQ(d->to_string(), c.back) << c.text;
    }
}

TEST(DecimalText, RejectsWhatIsNotAPlainNumber) {
    // "0.000000001" needs a ninth decimal place and the 20-digit number does not fit in 64 bits;
    // both are refused rather than rounded or clamped.
    for (const char* text : {"abc", "1.2.3", "-", ".", "1,5", "12a", "0.000000001", "99999999999999999999", " 1"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
    }
}

TEST(DecimalText, FromDoubleRoundsToEightPlaces) {
    EXPECT_EQ(Decimal::from_double(100.0).to_string(), "100");
    // The sum is 0.30000000000000004 as a double; rounding to eight places removes the tail.
    EXPECT_EQ(Decimal::from_double(0.1 + 0.2).to_string(), "0.3");
    EXPECT_EQ(Decimal::from_double(-12.5).to_double(), -12.5);
    EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).is_set());
    EXPECT_FALSE(Decimal::from_double(1e300).is_set());
}

}  // namespace
}  // namespace tavrik::tws
