#pragma once
// Short-locate progress as the platform reports it, turned into the
// broker-neutral ShortLocateRequest. Two shapes arrive: the elements of a
// SHORT_LOCATE_ORDER list and the bodies of the four update messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dxtrade/wire_records.h"
#include "core/types.h"

namespace tavrik::dxtrade {

// Status of a SHORT_LOCATE_ORDER element's `state` word.
ShortLocateStatus locate_status_from_state(std::string_view state);
// Status of an update message's `status` word (absent: Pending).
ShortLocateStatus locate_status_from_update(std::optional<std::string_view> status);

// `now_iso` is the current UTC time in the epoch_ms_to_iso form; it stands in
// for a creation time the platform did not give.
ShortLocateRequest locate_from_order(const ShortLocateOrderWire& wire, const std::string& now_iso);
// Absent when the body names neither `id` nor `requestId`.
std::optional<ShortLocateRequest> locate_from_update(const ShortLocateUpdateBody& body, const std::string& now_iso);

// The current UTC time in the epoch_ms_to_iso form.
std::string now_iso();

}  // namespace tavrik::dxtrade
