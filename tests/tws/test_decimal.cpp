// Exact decimal quantities as TWS writes them.

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/ibkr/tws/decimal.h"

namespace tavrik::tws {
namespace {

// Two questions are kept apart here: whether the text could be parsed at all, and whether the
// parsed quantity has a value. Sentinels and empty text parse successfully but give an unset
// quantity.
TEST(DecimalText, ParsesExactlyAndTreatsSentinelsAsUnset) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> units;  // nullopt: unset
        const char* back;
    };
    // Exponent notation is accepted: "1E+2" gives the same units as "100" and prints in plain
    // form.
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
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(d->is_set(), c.units.has_value()) << c.text;
        if (c.units) {
            EXPECT_EQ(d->units(), *c.units) << c.text;
        }
        EXPECT_EQ(d->to_string(), c.back) << c.text;
    }
}

TEST(DecimalText, RejectsWhatIsNotAPlainNumber) {
    // Leading blanks and a decimal comma are refused, as are a bare sign, a bare point and
    // trailing letters.
    for (const char* text : {"abc", "1.2.3", "-", ".", "1,5", "12a", "0.000000001", "99999999999999999999", " 1"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
    }
}

TEST(DecimalText, FromDoubleRoundsToEightPlaces) {
    EXPECT_EQ(Decimal::from_double(100.0).to_string(), "100");
    EXPECT_EQ(Decimal::from_double(0.1 + 0.2).to_string(), "0.3");
    EXPECT_EQ(Decimal::from_double(-12.5).to_double(), -12.5);
    // A double with no counterpart in scaled 64-bit units, infinite or merely too large, turns
    // into an unset quantity instead of a wrapped number.
    EXPECT_FALSE(Decimal::from_double(std::numeric_limits<double>::infinity()).is_set());
    EXPECT_FALSE(Decimal::from_double(1e300).is_set());
}

}  // namespace
}  // namespace tavrik::tws
