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
    // Longest wait, after an account switch that reopens the push channel,
    // for the platform to announce the switch on the old channel. Without a
    // reopen nothing is awaited: the read thread takes the announcement.
    std::chrono::milliseconds switch_settle{std::chrono::seconds(2)};
    // How long a cancel-replace waits for the push channel to report the
    // old order cancelled before it gives up and places nothing.
    std::chrono::milliseconds replace_wait{std::chrono::seconds(5)};
};

Result<BrokerSession> connect(const Config& config);
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace tavrik::dxtrade
