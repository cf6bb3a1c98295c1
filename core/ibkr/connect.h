#pragma once
// Opens an Interactive Brokers session through TWS or IB Gateway.

#include "core/broker.h"
#include "core/config.h"

namespace tavrik::ibkr {

Result<BrokerSession> connect(const Config& config);

}  // namespace tavrik::ibkr
