#pragma once
// The guards on trading: the daily loss lock and a panic press waiting for
// its second. The loop latches the lock (App::note_loss_lock); the panic
// key's intent arms and disarms the panic.

#include <filesystem>
#include <optional>

#include "tui/model/loss_lock.h"
#include "tui/model/panic.h"

namespace tavrik::tui {

struct Risk {
    // The daily loss lock over the trading day (model/loss_lock.h).
    LossLatch loss_latch;
    // Where a reached lock is kept, so that a restart on the same trading
    // day is locked too (tui/loss_latch_file.h); none: in memory only.
    std::optional<std::filesystem::path> latch_file;
    // A first press of the panic key waiting for its second.
    std::optional<PanicArmed> panic_armed;
};

}  // namespace tavrik::tui
