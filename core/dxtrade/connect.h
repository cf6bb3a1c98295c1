#pragma once
// Opens a DXtrade session: login, push channel, initial state, guard.

#include <chrono>

#include "core/broker.h"
#include "core/config.h"
#include "core/dxtrade/http_client.h"
#include "core/dxtrade/ws.h"

namespace tavrik::dxtrade {

// The waits of a connect; the defaults are the platform client's own.
struct ConnectOptions {
    HttpClientOptions http;
    ws::Timings push;
    // Pause after the account switch before the push channel is reopened.
    std::chrono::milliseconds switch_settle{std::chrono::seconds(2)};
    // How long a cancel-replace waits for the push channel to report the
    // old order cancelled before it gives up and places nothing.
    std::chrono::milliseconds replace_wait{std::chrono::seconds(5)};
};

Result<BrokerSession> connect(const Config& config);
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace tavrik::dxtrade
