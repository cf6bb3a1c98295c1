#pragma once
// The guards on trading: the daily loss lock and a panic press waiting for
// its second. The loop latches the lock (App::note_loss_lock); the panic
// key's intent arms and disarms the panic.

#include <optional>

#include "tui/model/loss_lock.h"
#include "tui/model/panic.h"

namespace tavrik::tui {

struct Risk {
    // The daily loss lock over the trading day (model/loss_lock.h).
    LossLatch loss_latch;
    // A first press of the panic key waiting for its second.
    std::optional<PanicArmed> panic_armed;
};

}  // namespace tavrik::tui
