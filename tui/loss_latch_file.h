#pragma once
// The daily loss lock kept across restarts: once reached, the lock is written
// to a small file in the data directory, so that quitting and starting again
// on the same trading day does not lift it (the day's P&L read after the
// restart may no longer be past the limit, though the limit was reached).

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "tui/model/loss_lock.h"

namespace tavrik::tui {

// $XDG_DATA_HOME/tavrik/loss-lock (beside the order log).
std::filesystem::path loss_latch_path();

// The lock kept in `file`: absent when there is no file. A file this program
// did not write (or one cut short) is an error, for the caller to say.
Result<std::optional<LossLatch>> read_loss_latch(const std::filesystem::path& file);

// Writes a reached lock (its trading day and limit), replacing the file
// atomically and privately; an unlocked latch is not written.
Status save_loss_latch(const std::filesystem::path& file, const LossLatch& latch);

}  // namespace tavrik::tui
