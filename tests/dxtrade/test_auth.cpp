// Login helpers: the cookie jar, the CSRF scrape, query encoding, and the
// login page, login and account switch requests as they reach the platform.

#include <gtest/gtest.h>

#include "core/dxtrade/auth.h"
#include "core/json.h"
#include "tests/dxtrade/peer.h"

namespace tavrik::dxtrade {
namespace {

using testpeer::Peer;
using testpeer::RawRequest;
using testpeer::RawResponse;

// Keeps order and repeats, so comparing the result also checks the sequence of the headers.
std::vector<std::string> names(const HeaderList& headers) {
    std::vector<std::string> out;
    for (const auto& header : headers) out.push_back(header.first);
    return out;
}

// The names as they arrived, without the two the client puts first and the
// length it adds after the caller's headers.
std::vector<std::string> caller_headers(const RawRequest& request) {
    std::vector<std::string> out;
    for (const auto& name : request.header_names()) {
        // The comparison is case-sensitive: a client that sent "host" in lower case would fail the
        // tests that use this list.
        if (name != "Host" && name != "User-Agent" && name != "Content-Length") out.push_back(name);
    }
    return out;
}

TEST(DxTradeCookieJar, MergesSetCookieValues) {
    struct Case {
        std::vector<std::string> set_cookies;
        std::string header;
    };
    // Each row is a run of Set-Cookie values and the Cookie header expected after them. Attributes
    // after the first ";" are dropped, spaces around name and value are trimmed, and the split is
    // at the first "=", so "b=x=y" is the cookie b with the value "x=y".
    const Case cases[] = {
        {{}, ""},
        {{"JSESSIONID=abc; Path=/; HttpOnly"}, "JSESSIONID=abc"},
        {{"  spaced  =  value  ; Secure"}, "spaced=value"},
        {{"noequals; a=b"}, ""},  // no "=" before the first ";"
        {{"a=1", "a=2"}, "a=2"},  // the later one wins, also within one response
        {{"a=1", "b=x=y"}, "a=1; b=x=y"},
        {{"gone=; Max-Age=0"}, "gone="},  // a deletion leaves the empty value
        {{"=anonymous"}, "=anonymous"},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        for (const auto& value : c.set_cookies) response.headers.emplace_back("Set-Cookie", value);
        // No expected header contains z=1, so every row also checks that other response headers
        // are ignored.
        response.headers.emplace_back("X-Other", "z=1");
        // A new jar for each row keeps cookies from leaking into the next one.
        CookieJar jar;
        jar.merge_from_response(response);
        EXPECT_EQ(jar.to_header_string(), c.header) << ::testing::PrintToString(c.set_cookies);
    }
}

TEST(DxTradeCookieJar, LaterResponsesReplaceOnlyTheirNames) {
    CookieJar jar;
    HttpResponse first;
    // The two spellings check that the header name is matched without regard to case, unlike the
    // cookie names below.
    first.headers = {{"set-cookie", "a=1"}, {"SET-COOKIE", "b=2"}};
    HttpResponse second;
    second.headers = {{"Set-Cookie", "b=3; Path=/"}};
    jar.merge_from_response(first);
    jar.merge_from_response(second);
    // The second response mentions just b, so a must survive it, and the size of 2 shows that b
    // was replaced and not added again.
    EXPECT_EQ(jar.get("a"), "1");
    EXPECT_EQ(jar.get("b"), "3");
    EXPECT_EQ(jar.get("A"), std::nullopt);  // names are case-sensitive
    EXPECT_EQ(jar.size(), 2u);
}

TEST(DxTradeCsrf, ScrapesTheContentAfterTheName) {
    struct Case {
        const char* page;
        const char* token;
    };
    // The scrape searches forward through the text from the csrf name and does not stay within one
    // tag. In the second row "x" comes before that name and is passed over, giving "T"; in the
    // fifth, "before" is skipped and "later" is found in a different tag.
    const Case cases[] = {
        {R"(<meta name="csrf" content="tok-123">)", "tok-123"},
        {R"(<html><meta name="other" content="x"><meta name="csrf" content="T"></html>)", "T"},
        {R"(<meta name="csrf"><meta name="y" content="next">)", "next"},  // the next content anywhere
        {R"(<meta content="before" name="csrf">)", ""},                   // content before the name only
        {R"(<meta content="before" name="csrf"><a content="later">)", "later"},
        {R"(<meta name="csrf" content="">)", ""},
        {R"(<meta name="csrf" content="unterminated)", ""},
        {R"(<meta name="CSRF" content="case">)", ""},
        {"no token here", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(scrape_csrf_token(c.page), c.token) << c.page;
}

TEST(DxTradeUrl, QueryValuesAreEncodedAndBaseUrlsTrimmed) {
    // Letters, digits and "-", "_", ".", "~" pass unchanged, and a space becomes %20, not "+".
    // Encoding works on bytes: "é" is two bytes in UTF-8 and so gives two escapes, which requires
    // this source to be saved as UTF-8.
    const std::pair<const char*, const char*> values[] = {
        {"ACC-1_a.b~", "ACC-1_a.b~"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"x/y?z#", "x%2Fy%3Fz%23"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [raw, encoded] : values) EXPECT_EQ(url_encode_query_value(raw), encoded) << raw;

    // None, one and three trailing slashes must all give the same base.
    for (const char* base : {"https://p.example", "https://p.example/", "https://p.example///"}) {
        EXPECT_EQ(trim_base_url(base), "https://p.example");
        const HeaderList headers = standard_headers(trim_base_url(base), "c", "t", "");
        // Positions 13 and 14 are Origin and Referer in the order checked by StandardSetInOrder; a
        // header inserted before them shifts both. Origin has no trailing slash and Referer has
        // one, so a base left untrimmed would spoil both values.
        EXPECT_EQ(headers[13].second, "https://p.example");
        EXPECT_EQ(headers[14].second, "https://p.example/");
    }
}

TEST(DxTradeHeaders, StandardSetInOrder) {
    const HeaderList headers = standard_headers("https://p.example", "csrf-1", "track-1", "a=1; b=2");
    const HeaderList expected = {
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "gzip, deflate, br, zstd"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"X-CSRF-Token", "csrf-1"},
        {"X-Atmosphere-tracking-id", "track-1"},
        {"Sec-CH-UA", R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")"},
        {"Sec-CH-UA-Mobile", "?0"},
        {"Sec-CH-UA-Platform", R"("Linux")"},
        {"Sec-Fetch-Dest", "empty"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Origin", "https://p.example"},
        {"Referer", "https://p.example/"},
        {"Cookie", "a=1; b=2"},
    };
    // Compares whole pairs in sequence, so a changed order, spelling or value fails just as a
    // missing header does.
    EXPECT_EQ(headers, expected);
    // Checks the length of the constant itself, quotes included; the value expected above also has
    // 65 characters.
    EXPECT_EQ(kSecChUa.size(), 65u);
}

// A platform with a login page and a login endpoint.
struct LoginPlatform {
    Peer peer;
    std::string login_answer = R"({"loginInfoTO":{"successful":true}})";
    int login_status = 200;

    LoginPlatform() {
        // Sets two cookies so that tests can tell replacing one from replacing the whole jar: the
        // login answer sends JSESSIONID again but not lb.
        peer.on("GET", "/", [](const RawRequest&) {
            return RawResponse{200,
                               {{"Set-Cookie", "JSESSIONID=s1; Path=/; HttpOnly"}, {"Set-Cookie", "lb=x"}},
                               R"(<html><meta name="csrf" content="csrf-abc"></html>)"};
        });
        // Captures this, so status and body are read when a request arrives. Tests can change them
        // after construction, as long as they do so before sending.
        peer.on("POST", "/api/auth/login", [this](const RawRequest&) {
            return RawResponse{login_status, {{"Set-Cookie", "JSESSIONID=s2"}}, login_answer};
        });
    }
};

TEST(DxTradeLogin, LoginPageThenLoginWithBrowserHeaders) {
    LoginPlatform platform;
    HttpClient agent;
    CookieJar jar;
    const std::string base = platform.peer.base_url();
    auto token = auth::load_login_page(agent, base, jar);
    ASSERT_TRUE(token.ok()) << token.error().display();
    EXPECT_EQ(*token, "csrf-abc");
    // The quote inside the password checks that it is escaped in the JSON body, as the last
    // expectation of this test shows.
    ASSERT_TRUE(auth::login(agent, base, Credentials{"trader", "s3cr\"et"}, jar).ok());
    // The login answer turned s1 into s2, while lb is still there from the page.
    EXPECT_EQ(jar.to_header_string(), "JSESSIONID=s2; lb=x");

    const auto requests = platform.peer.requests();
    // The peer records a request before answering it, so both are present by now without waiting.
    // An exact count also rules out extra requests such as retries.
    ASSERT_EQ(requests.size(), 2u);
    const RawRequest& page = requests[0];
    EXPECT_EQ(page.method, "GET");
    EXPECT_EQ(page.target, "/");
    EXPECT_EQ(caller_headers(page), names(login_page_headers()));
    EXPECT_EQ(page.header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8");
    EXPECT_EQ(page.header("Sec-Fetch-Mode"), "navigate");
    EXPECT_EQ(page.header("Upgrade-Insecure-Requests"), "1");
    // The jar was still empty when the page was requested, and then the header must be missing
    // altogether.
    EXPECT_FALSE(page.header("Cookie").has_value());

    const RawRequest& login = requests[1];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/api/auth/login");
    // The 16 standard headers without X-CSRF-Token and X-Atmosphere-tracking-id, in the same
    // order. The token scraped from the page is not sent with the login.
    const std::vector<std::string> expected = {
        "Content-Type",     "Accept",         "Accept-Language", "Accept-Encoding", "X-Requested-With",
        "Sec-CH-UA",        "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
        "Sec-Fetch-Site",   "Origin",         "Referer",         "Cookie"};
    EXPECT_EQ(caller_headers(login), expected);
    // Still s1, because the request left before the answer that brought s2.
    EXPECT_EQ(login.header("Cookie"), "JSESSIONID=s1; lb=x");
    EXPECT_EQ(login.header("Origin"), base);
    EXPECT_EQ(login.header("Referer"), base + "/");
    // Compared as text, so the key order counts: password comes before username.
    EXPECT_EQ(login.body, R"({"password":"s3cr\"et","username":"trader"})");
}

TEST(DxTradeLogin, FailuresReadAsTheUserSeesThem) {
    struct Case {
        int status;
        std::string answer;
        ErrorKind kind;
        std::string text_start;
    };
    const Case cases[] = {
        {200, R"({"loginInfoTO":{"successful":false}})", ErrorKind::LoginFailed,
         R"(Login failed: {"loginInfoTO":{"successful":false}})"},
        {200, R"({"loginInfoTO": {"successful": "true"}, "x": 1})", ErrorKind::LoginFailed,
         R"(Login failed: {"loginInfoTO":{"successful":"true"},"x":1})"},
        {200, R"({"other":1})", ErrorKind::LoginFailed, R"(Login failed: {"other":1})"},
        {200, R"([1,2])", ErrorKind::LoginFailed, "Login failed: [1,2]"},
        {200, "<html>maintenance</html>", ErrorKind::IoError, "Failed to read JSON: "},
        {200, R"({"loginInfoTO":{"successful":true}} trailing)", ErrorKind::IoError, "Failed to read JSON: "},
        // Refused by its status: a refused login all the same, never retried.
        {401, "denied", ErrorKind::LoginFailed, "HTTP 401 from "},
        {403, "forbidden", ErrorKind::LoginFailed, "HTTP 403 from "},
        {503, "down", ErrorKind::HttpError, "HTTP 503 from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        LoginPlatform platform;
        platform.login_status = c.status;
        platform.login_answer = c.answer;
        HttpClient agent;
        CookieJar jar;
        auto status = auth::login(agent, platform.peer.base_url(), Credentials{"u", "p"}, jar);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind(), c.kind);
        EXPECT_EQ(status.error().text().rfind(c.text_start, 0), 0u) << status.error().text();
    }
    // A trailing line break after the document is fine.
    LoginPlatform platform;
    platform.login_answer = "{\"loginInfoTO\":{\"successful\":true}}\r\n";
    HttpClient agent;
    CookieJar jar;
    EXPECT_TRUE(auth::login(agent, platform.peer.base_url(), Credentials{"u", "p"}, jar).ok());
}

TEST(DxTradeLogin, LoginPageErrorStatusFails) {
    Peer peer;
    peer.on("GET", "/", [](const RawRequest&) { return RawResponse{503, {}, "down"}; });
    HttpClient agent;
    CookieJar jar;
    auto token = auth::load_login_page(agent, peer.base_url(), jar);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().display(), "HTTP 503 from " + peer.base_url() + "/: down");
}

TEST(DxTradeSwitchAccount, SendsEncodedIdAndMergesCookiesOfAnyAnswer) {
    Peer peer;
    int status = 200;
    // Captures status by reference, so the assignment further down changes the next answer without
    // a new route. The cookie carries the status, which shows whose answer was merged last.
    peer.on("POST", "/api/accounts/switch", [&status](const RawRequest&) {
        return RawResponse{status, {{"Set-Cookie", "acct=" + std::to_string(status)}}, "{\"e\":1}"};
    });
    HttpClient agent;
    CookieJar jar;
    // Seeds the jar directly, in place of a login, so the switch request has a session cookie to
    // send.
    jar.merge_set_cookie("JSESSIONID=s");
    const std::string base = peer.base_url();

    auto accepted = auth::switch_account(agent, base, "csrf-1", "ACC 1&x=y", jar);
    ASSERT_TRUE(accepted.ok());
    // The result has two layers: the outer one says whether the exchange worked, and the inner
    // optional holds the platform's refusal. Empty means the switch was accepted.
    EXPECT_FALSE(accepted->has_value());
    // Taken by value because requests() returns a temporary vector; a reference to its last
    // element would dangle after this line.
    const RawRequest sent = peer.requests().back();
    // Without encoding, the "&" in the id would begin a second parameter named x.
    EXPECT_EQ(sent.target, "/api/accounts/switch?accountId=ACC%201%26x%3Dy");
    EXPECT_EQ(sent.body, "");
    // The standard set without X-Atmosphere-tracking-id, 15 names. Unlike the login, this request
    // carries the CSRF token.
    const std::vector<std::string> expected = {
        "Content-Type",      "Accept",             "Accept-Language", "Accept-Encoding", "X-Requested-With",
        "X-CSRF-Token",      "Sec-CH-UA",          "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest",
        "Sec-Fetch-Mode",    "Sec-Fetch-Site",     "Origin",          "Referer",         "Cookie"};
    EXPECT_EQ(caller_headers(sent), expected);
    EXPECT_EQ(sent.header("X-CSRF-Token"), "csrf-1");
    EXPECT_EQ(sent.header("Cookie"), "JSESSIONID=s");
    EXPECT_EQ(jar.get("acct"), "200");

    status = 403;
    auto refused = auth::switch_account(agent, base, "csrf-1", "ACC2", jar);
    // A 403 is still a completed exchange, so the outer result is ok and the error sits inside it.
    // Callers have to check both layers.
    ASSERT_TRUE(refused.ok());
    ASSERT_TRUE(refused->has_value());
    // text() has no "HTTP error: " prefix, unlike display() in the login page test.
    EXPECT_EQ((*refused)->text(), "HTTP 403 from " + base + "/api/accounts/switch?accountId=ACC2: {\"e\":1}");
    // The refusal's cookie replaced the 200 from the first switch, so cookies are merged even when
    // the platform says no.
    EXPECT_EQ(jar.get("acct"), "403");
}

}  // namespace
}  // namespace tavrik::dxtrade
