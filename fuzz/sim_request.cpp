// Requests to the simulated platform: the bytes of a keep-alive connection
// read by the server's HTTP parser, one request after the other, each
// answered by a fresh platform (REST routes, login, orders, the push
// channel's upgrade).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "sim/book/catalogue.h"
#include "sim/dxtrade/platform.h"
#include "sim/dxtrade/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavrik::sim;
    constexpr std::int64_t kNow = 1736951400000;
    PlatformOptions options;
    options.require_csrf = false;
    Platform platform(std::make_shared<Market>(Book(default_setup(1), kNow)), options, [] { return kNow; });

    // The session cookie of the last login, sent with every later request
    // that names no cookie of its own (the fuzzer cannot guess the random id).
    std::string session_cookie;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        RequestParser parser;
        limit_request_parser(parser);
        parser.eager(true);
        while (!parser.is_done()) {
            boost::beast::error_code ec;
            const std::size_t used = parser.put(boost::asio::buffer(bytes, left), ec);
            bytes += used;
            left -= used;
            if (ec || used == 0) return 0;  // refused, or cut off before its end
        }
        const auto parsed = parser.release();
        SimRequest request = to_sim_request(parsed);
        if (!session_cookie.empty() && !request.header("Cookie")) request.headers.emplace_back("Cookie", session_cookie);
        if (boost::beast::websocket::is_upgrade(parsed)) {
            auto opening = platform.open_channel(request);
            if (opening.accepted) platform.close_channel(opening.channel);
        } else {
            const SimResponse answer = platform.handle(request);
            for (const std::string& cookie : answer.set_cookies) session_cookie = cookie.substr(0, cookie.find(';'));
        }
        platform.step_market();
        (void)platform.take_outbox();
    }
    return 0;
}
