#pragma once
// The prints kept of each symbol's tape: the newest `kTapeKeep` a symbol,
// so a day of a busy stock stays a few hundred kilobytes. Pure; the owner
// (the front-end's tape pane, or a feed) folds each Tape event in.

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "core/events.h"

namespace tavrik {

inline constexpr std::size_t kTapeKeep = 2000;

class TapeLog {
public:
    explicit TapeLog(std::size_t keep = kTapeKeep) : keep_(keep) {}

    // Adds the batch's prints (oldest first) behind those kept, dropping the
    // oldest beyond the limit.
    void add(const events::Tape& batch);
    // The prints of `symbol`, oldest first; empty when none came.
    const std::deque<events::TapePrint>& prints(const std::string& symbol) const;
    void clear() { by_symbol_.clear(); }

private:
    std::size_t keep_;
    std::map<std::string, std::deque<events::TapePrint>> by_symbol_;
};

}  // namespace tavrik
