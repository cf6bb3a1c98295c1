#pragma once
// How the simulated platform reads an HTTP request: Beast's parser with the
// server's size limits, and the conversion into the platform's SimRequest.

#include <cstddef>
#include <cstdint>

#include <boost/beast/http.hpp>

#include "sim/dxtrade/http_message.h"

namespace tavrik::sim {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Bodies and heads above these are refused by the parser.
inline constexpr std::size_t kRequestBodyLimit = 1 << 20;
inline constexpr std::uint32_t kRequestHeaderLimit = 64 * 1024;

// A fresh parser with the limits above.
void limit_request_parser(RequestParser& parser);

SimRequest to_sim_request(const boost::beast::http::request<boost::beast::http::string_body>& request);

}  // namespace tavrik::sim
