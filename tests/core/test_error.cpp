// What the user reads in the status line for each kind of failure.

#include <string>

#include <gtest/gtest.h>

#include "core/error.h"

namespace tavrik {
namespace {

// A prefix where it says what failed; none where the text says it already
// (an HTTP exchange's status or reason, a broker's refusal).
TEST(ErrorDisplay, EachKindSaysWhatFailedOnce) {
    // Each row builds an Error through one factory and gives the kind and the exact status-line
    // text it must produce. The `config("")` row pins down that the prefix stays, trailing space
    // included, when there is no payload.
    const struct {
        Error error;
        ErrorKind kind;
        const char* display;
    } cases[] = {
        {Error::config("missing base_url"), ErrorKind::ConfigError, "config error: missing base_url"},
        {Error::login_failed("bad password"), ErrorKind::LoginFailed, "login failed: bad password"},
        {Error::http("Short locate not supported"), ErrorKind::HttpError, "Short locate not supported"},
        {Error::websocket("closed by peer"), ErrorKind::WebSocketError, "WebSocket error: closed by peer"},
        {Error::json("duplicate field `status`"), ErrorKind::JsonError, "JSON error: duplicate field `status`"},
        {Error::io("No such file or directory"), ErrorKind::IoError, "IO error: No such file or directory"},
        {Error::config(""), ErrorKind::ConfigError, "config error: "},
        // Braces in a payload are text, not placeholders.
        {Error::http("{} {:x}"), ErrorKind::HttpError, "{} {:x}"},
        {Error::broker("No open position in NVDA"), ErrorKind::BrokerError, "No open position in NVDA"},
    };
    for (const auto& c : cases) {
        // The kind needs its own check because the display cannot stand in for it: http and broker
        // errors both show their bare payload, so a mix-up between them would leave the text
        // unchanged.
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.display(), c.display);
    }
}

// The guard error holds the account and the paper flag as separate values and joins them into a
// sentence only in display().
TEST(ErrorDisplay, LiveAccountGuardShowsThePaperStateInDebugNotation) {
    const struct {
        // Three states, not two: an absent flag must read as "None" and stay distinct from false,
        // both in paper_money() and in the sentence.
        std::optional<bool> paper;
        const char* shown;
    } cases[] = {
        {std::nullopt, "None"},
        {true, "Some(true)"},
        {false, "Some(false)"},
    };
    for (const auto& c : cases) {
        const Error error = Error::live_account_guard("U1234567", c.paper);
        EXPECT_EQ(error.kind(), ErrorKind::LiveAccountGuard);
        // text() is the bare account identifier here, not the message the user reads.
        EXPECT_EQ(error.text(), "U1234567");
        EXPECT_EQ(error.paper_money(), c.paper);
        EXPECT_EQ(error.display(), std::string("live account guard: account U1234567 is not a paper account (paperMoney=") +
                                       c.shown + "). Set allow_live = true to trade on live accounts.");
    }
}

// The status, URL and body are joined into the payload, and as an HttpError it is displayed
// without a further prefix.
TEST(HttpErrors, ErrorStatusShowsCodeUrlAndBody) {
    const Error error = http_status_error(500, "https://demo.example.com/api/orders/single", "oops");
    EXPECT_EQ(error.kind(), ErrorKind::HttpError);
    EXPECT_EQ(error.display(), "HTTP 500 from https://demo.example.com/api/orders/single: oops");
}

// The body is kept whole or dropped whole. One bad byte is enough: "caf\xc3" leaves nothing, not
// "caf".
TEST(HttpErrors, BodyThatIsNotUtf8TextIsLeftOut) {
    const struct {
        // A std::string rather than a C string, so that the last row can hold a NUL. Its explicit
        // length of 10 counts the NUL and the six characters after it; without it the text would
        // end at "nul".
        std::string body;
        bool shown;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},  // é € emoji
        {"\xef\xbf\xbd", true},                               // U+FFFD itself
        {"\xf4\x8f\xbf\xbf", true},                           // U+10FFFF, the last code point
        {"\xff", false},
        {"\x80", false},                                      // stray continuation byte
        {"caf\xc3", false},                                   // truncated at the end
        {"\xe2\x82", false},
        {"\xc0\xaf", false},                                  // overlong "/"
        {"\xe0\x80\xaf", false},                              // overlong
        {"\xf0\x80\x80\xaf", false},                          // overlong
        {"\xed\xa0\x80", false},                              // surrogate half
        {"\xf4\x90\x80\x80", false},                          // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},                      // five-byte form
        {std::string("nul\0inside", 10), true},
    };
    for (const auto& c : cases) {
        const Error error = http_status_error(404, "http://h/x", c.body);
        EXPECT_EQ(error.text(), "HTTP 404 from http://h/x: " + (c.shown ? c.body : std::string())) << c.body;
    }
}

// No request was answered, so there is no status or URL to add and the client's message is shown
// unchanged.
TEST(HttpErrors, TransportFailureKeepsTheClientsText) {
    const Error error = http_transport_error("Couldn't connect to server");
    EXPECT_EQ(error.kind(), ErrorKind::HttpError);
    EXPECT_EQ(error.display(), "Couldn't connect to server");
}

}  // namespace
}  // namespace tavrik
