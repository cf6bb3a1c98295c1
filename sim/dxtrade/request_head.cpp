/*
 * Applies the size limits to a request parser, and copies a parsed Beast request field by field
 * into a SimRequest, where a header sent twice stays as two separate entries.
 */
#include "sim/dxtrade/request_head.h"

#include <string>

namespace tavrik::sim {

void limit_request_parser(RequestParser& parser) {
    parser.body_limit(kRequestBodyLimit);
    parser.header_limit(kRequestHeaderLimit);
}

SimRequest to_sim_request(const boost::beast::http::request<boost::beast::http::string_body>& request) {
    SimRequest r;
    r.method = std::string(request.method_string());
    r.target = std::string(request.target());
    for (const auto& field : request) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    r.body = request.body();
    return r;
}

}  // namespace tavrik::sim
