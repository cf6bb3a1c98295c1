#pragma once
// The short-locate window's own state ("L", DXtrade): the symbol it is for,
// the quantity typed, the selected locate (by id, never by row), and the
// status each locate had when last said in the message log, so that every
// change is said once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/types.h"

namespace tavrik::tui {

struct LocateWindow {
    std::string symbol;
    std::string quantity;              // as typed
    std::optional<std::string> selected;  // a locate id
    std::map<std::string, ShortLocateStatus> said;
    // The locate the window asked for and the platform has not listed yet:
    // once listed it is selected, so that "a" acts on the locate the trader
    // just asked for, shown highlighted.
    struct Asked {
        std::string symbol;
        int64_t quantity = 0;
        bool operator==(const Asked&) const = default;
    };
    std::optional<Asked> awaiting;

    bool operator==(const LocateWindow&) const = default;
};

}  // namespace tavrik::tui
