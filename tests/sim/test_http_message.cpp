// How the simulated platform reads request targets and cookies: clients may
// percent-encode query values or leave them as they are.

#include <gtest/gtest.h>

#include "sim/dxtrade/http_message.h"

namespace tavrik::sim {
namespace {

// Each target goes into the request as raw text, and the row's value is what the query lookup must
// give back. "%3A" and a plain ":" must both yield ":", while "%zz" stays as it is because it is
// not valid hex.
TEST(SimRequestReading, QueryValuesAreDecodedWhetherEncodedOrNot) {
    struct Case {
        const char* target;
        const char* name;
        // nullopt means the name must be missing from the query; "" means it is there without a
        // value, as in "?text=" and "?text".
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"/api/orders/cancel?accountId=default:DX1001&orderChainId=5", "accountId", "default:DX1001"},
        {"/api/orders/cancel?accountId=default%3ADX1001&orderChainId=5", "accountId", "default:DX1001"},
        {"/api/suggest?text=Apple+Inc", "text", "Apple Inc"},
        {"/api/suggest?text=100%25", "text", "100%"},
        {"/api/suggest?text=50%", "text", "50%"},        // a stray "%" stays
        {"/api/suggest?text=%zz", "text", "%zz"},
        {"/api/suggest?text=", "text", ""},
        {"/api/suggest?text", "text", ""},
        {"/api/suggest?a=1&&text=x", "text", "x"},
        {"/api/suggest?text=first&text=second", "text", "first"},
        {"/api/suggest", "text", std::nullopt},
    };
    for (const auto& c : cases) {
        SimRequest r;
        r.target = c.target;
        // Without a "?" find returns npos, so substr keeps the whole target as the expected path.
        EXPECT_EQ(r.path(), std::string(c.target).substr(0, std::string(c.target).find('?'))) << c.target;
        const auto query = r.query();
        const auto it = query.find(c.name);
        EXPECT_EQ(it == query.end() ? std::nullopt : std::optional<std::string>(it->second), c.value) << c.target;
    }
}

TEST(SimRequestReading, CookiesAndHeaders) {
    SimRequest r;
    // One header holds several cases: spaces around names and "=", a value with its own "=", a
    // part with no "=" and a repeated name.
    r.headers = {{"cookie", " DXT_LOCALE=en_US ;JSESSIONID = abc=def; broken; JSESSIONID=second"},
                 {"X-CSRF-Token", "t1"}};
    EXPECT_EQ(r.cookie("JSESSIONID"), "abc=def");  // the first one counts
    EXPECT_EQ(r.cookie("DXT_LOCALE"), "en_US");
    // Unlike "?text" in a query, a cookie part without "=" counts as absent, not empty.
    EXPECT_EQ(r.cookie("broken"), std::nullopt);
    EXPECT_EQ(r.header("x-csrf-token"), "t1");
    EXPECT_EQ(r.header("Origin"), std::nullopt);
}

TEST(SimRequestReading, WholeIntegersOnly) {
    EXPECT_EQ(parse_int64("500001"), 500001);
    EXPECT_EQ(parse_int64("-3"), -3);
    // The whole text must be a number that fits: the last entry has 20 digits, while the int64
    // maximum has 19. A leading space or "+" is refused too, though strtoll would take both.
    for (const char* bad : {"", "12a", "1.5", " 7", "+7", "99999999999999999999"})
        EXPECT_EQ(parse_int64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace tavrik::sim
