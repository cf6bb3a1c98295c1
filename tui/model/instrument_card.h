#pragma once
// What the details popup ("i") says of an instrument: its reference data as
// labelled lines — name, type, listing, currency, price tick and decimals,
// quantity step and lot, trading hours in the local zone, and what the
// broker says of selling it short — and the words for a symbol the broker
// does not know.

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/types.h"

namespace date {
class time_zone;
}

namespace tavrik::tui {

struct CardLine {
    std::string label;  // "" continues the line above
    std::string value;

    bool operator==(const CardLine&) const = default;
};

// The popup's lines for `instrument` as `broker` ("dxtrade", "ibkr")
// describes it, the hours in `local` (UTC when null) as of `now`.
std::vector<CardLine> instrument_card(const Instrument& instrument, const std::string& broker,
                                      std::chrono::system_clock::time_point now, const date::time_zone* local);

// The broker does not know the symbol: DXtrade answers 404, TWS has no
// contract (or no security definition) for it.
bool is_unknown_instrument(const Error& error);
// "AAPLX: no such instrument"; else "Details of AAPLX: {the error}".
std::string instrument_failure_text(const std::string& symbol, const Error& error);

// A record read afresh over the one the session knew (from the push or the
// quote feed): what it gives wins, what it lacks is kept — so the quote
// feed's whole-share step survives contract details that do not give one.
Instrument merged_instrument(const Instrument& known, Instrument fetched);

}  // namespace tavrik::tui
