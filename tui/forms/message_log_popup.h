#pragma once
// The message log ("m"): every message of the session, newest first, each
// with its local time and kind and its whole text wrapped under it, so a
// long reason is read in full. It scrolls; Esc or "m" closes it. "m" on
// the main screen opens it at the newest message (keys/normal_key.cpp).

#include <cstdint>
#include <vector>

#include "tui/forms/popup.h"
#include "tui/message_log.h"
#include "tui/terminal/key.h"
#include "tui/widgets/widgets.h"

namespace date {
class time_zone;
}

namespace tavrik::tui {

struct App;
struct Palette;

// The popup's lines for an inner width, newest message first, times in
// `zone` (UTC without one).
std::vector<ui::Line> message_log_lines(const MessageLog& log, const Palette& pal, uint16_t width,
                                        const date::time_zone* zone);

// The message log as a popup.
extern const PopupOps kMessageLogPopup;

}  // namespace tavrik::tui
