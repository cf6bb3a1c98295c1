#pragma once
// Time & sales on DXtrade, from the session's TRADE messages: the handle
// (on the order desk's thread) names the symbol the trader follows, and the
// push read thread turns each TRADE element of that symbol into a print of
// the tape. The platform names no exchange and flags no print; level 2 it
// does not give at all.

#include <mutex>
#include <optional>
#include <string>

#include "core/dxtrade/types.h"
#include "core/events.h"

namespace tavrik::dxtrade {

class TapeFollow {
public:
    // The symbol whose trades become prints; "" for none.
    void follow(std::string symbol);
    std::string followed() const;

private:
    mutable std::mutex mutex_;
    std::string symbol_;
};

// The prints of `symbol` among the message's trades, oldest first: each
// with a price above zero, its size (0 where none was given) and time. None
// when the message has none of them.
std::optional<events::Tape> trade_prints(const msg::Trades& trades, const std::string& symbol);

}  // namespace tavrik::dxtrade
