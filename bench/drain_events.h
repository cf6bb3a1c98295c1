#pragma once
// Empties an event channel as the front-end's loop does, each event touched.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "core/events.h"

namespace tavrik::bench {

inline std::int64_t drain(EventReceiver& receiver) {
    std::int64_t received = 0;
    std::optional<BrokerEvent> event;
    while (receiver.try_recv(event) == RecvStatus::Value) {
        benchmark::DoNotOptimize(event);
        event.reset();
        ++received;
    }
    return received;
}

}  // namespace tavrik::bench
