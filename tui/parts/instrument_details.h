#pragma once
// The instruments' details the session asked for ("i"): per symbol, asked
// and not answered yet, the record, or the words of the failure. Asked once
// per symbol per session and kept; a new session starts empty. The record
// is also folded into the state's instruments, which the trade rules
// (tui/model/trade_steps.h) read.

#include <map>
#include <optional>
#include <string>

#include "core/types.h"

namespace tavrik::tui {

struct InstrumentDetails {
    struct Entry {
        std::optional<Instrument> instrument;  // absent: not answered yet, or failed
        std::string failure;                   // "AAPLX: no such instrument"; empty unless failed
    };
    std::map<std::string, Entry> by_symbol;
    std::string shown;  // the symbol the popup shows

    const Entry* find(const std::string& symbol) const {
        const auto found = by_symbol.find(symbol);
        return found == by_symbol.end() ? nullptr : &found->second;
    }
};

}  // namespace tavrik::tui
