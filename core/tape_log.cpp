/*
 * Appends prints to a deque per symbol, trims it from the front, and hands it out by reference.
 */
#include "core/tape_log.h"

namespace tavrik {

void TapeLog::add(const events::Tape& batch) {
    // Returning early avoids creating an empty entry for the symbol.
    if (batch.prints.empty() || keep_ == 0) return;
    std::deque<events::TapePrint>& kept = by_symbol_[batch.symbol];
    // A batch longer than the limit keeps only its own newest prints.
    const std::size_t skip = batch.prints.size() > keep_ ? batch.prints.size() - keep_ : 0;
    // With a limit of 2000, a batch of 2500 skips its first 500.
    kept.insert(kept.end(), batch.prints.begin() + static_cast<std::ptrdiff_t>(skip), batch.prints.end());
    while (kept.size() > keep_) kept.pop_front();
}

const std::deque<events::TapePrint>& TapeLog::prints(const std::string& symbol) const {
    // Static, so the returned reference outlives the call.
    static const std::deque<events::TapePrint> kNone;
    const auto found = by_symbol_.find(symbol);
    return found == by_symbol_.end() ? kNone : found->second;
}

}  // namespace tavrik
