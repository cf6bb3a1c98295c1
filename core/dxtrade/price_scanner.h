#pragma once
// The quickest reading of a QUOTE or TRADE envelope: one pass over the text
// with no JSON values built, for the plain form the platform sends (keys and
// strings without escapes or non-ASCII bytes, scalar members). Anything
// else, however valid, is declined and left to read_price_envelope's fuller
// readers, so whatever it accepts reads exactly as the general path would.

#include <optional>
#include <string_view>

#include "core/dxtrade/price_reader.h"

namespace tavrik::dxtrade {

std::optional<PriceEnvelope> scan_price_envelope(std::string_view text);

}  // namespace tavrik::dxtrade
