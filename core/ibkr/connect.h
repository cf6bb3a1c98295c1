#pragma once
// Opens an Interactive Brokers session through TWS or IB Gateway.

#include "core/broker.h"
#include "core/config.h"
#include "core/ibkr/timings.h"
#include "core/ibkr/tws/client.h"

namespace tavrik::ibkr {

// The waits of a connect and of the session it opens; the defaults are the
// production values, tests shrink them.
struct ConnectOptions {
    tws::ConnectOptions tws;
    Timings timings;
};

Result<BrokerSession> connect(const Config& config);
Result<BrokerSession> connect(const Config& config, const ConnectOptions& options);

}  // namespace tavrik::ibkr
