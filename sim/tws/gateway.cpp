/*
 * Wraps a GatewayCore and forwards the public calls to it, so that users of the header see none of
 * the server's own types. The wrapper keeps just two things of its own, the port and the last
 * error text, and hands both to the core's listen() to fill in.
 */
#include "sim/tws/gateway.h"

#include "sim/tws/core.h"

namespace tavrik::sim {

TwsGateway::TwsGateway(TwsGatewayOptions options) : core_(std::make_unique<GatewayCore>(std::move(options))) {}

TwsGateway::~TwsGateway() { stop(); }

// The port doubles as the started flag. stop() leaves it set, so a gateway that has listened once
// refuses a second start even after stop(), while an attempt that left the port at 0 may be
// repeated.
bool TwsGateway::start(std::uint16_t port) {
    if (port_ != 0) {
        last_error_ = "already started";
        return false;
    }
    return core_->listen(port, last_error_, port_);
}

// Ends in ":0" until start() has succeeded.
std::string TwsGateway::address() const { return "127.0.0.1:" + std::to_string(port_); }
void TwsGateway::stop() { core_->stop(); }
void TwsGateway::set_confirm_cancels(bool confirm) { core_->set_confirm_cancels(confirm); }
void TwsGateway::set_fill_immediately(bool fill) { core_->set_fill_immediately(fill); }
void TwsGateway::set_answer_hello(bool answer) { core_->set_answer_hello(answer); }
void TwsGateway::set_server_version(int version) { core_->set_server_version(version); }
void TwsGateway::set_delayed_quotes(bool delayed) { core_->set_delayed_quotes(delayed); }
void TwsGateway::set_historical_data(bool allowed) { core_->set_historical_data(allowed); }
void TwsGateway::drop_connections() { core_->drop_connections(); }
void TwsGateway::lose_market_data() { core_->lose_market_data(); }
void TwsGateway::reset_depth() { core_->reset_depth(); }
void TwsGateway::halt_depth() { core_->halt_depth(); }
void TwsGateway::step_market(int steps) { core_->step_market(steps); }
bool TwsGateway::set_price(const std::string& symbol, double mid) { return core_->set_price(symbol, mid); }
std::vector<std::string> TwsGateway::requests() const { return core_->requests(); }
void TwsGateway::clear_requests() { core_->clear_requests(); }
std::size_t TwsGateway::client_count() const { return core_->client_count(); }
Market& TwsGateway::market() { return core_->market(); }

}  // namespace tavrik::sim
