// Footer: status message (and how many notices wait behind it in the
// message log), key help, version. When the line is short of room
// the version goes first, then the key help from its end, then the status
// message is cut; "?:help" and "q:quit" always stay, so a trader on a small
// terminal can still find every key and leave.

#include "tavrik/version.h"
#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

struct HelpEntry {
    std::string_view text;
    bool essential = false;
};

std::vector<HelpEntry> key_help(const App& app) {
    if (app.session.connected()) {
        return {{"↑↓/jk:select", false}, {"Tab:focus", false},  {"b:buy", false},
                {"s:sell", false},       {"x:close/cancel", false}, {"a:accounts", false},
                {"r:refresh", false},    {"?:help", true},     {"Esc:config", false},
                {"q:quit", true}};
    }
    if (app.session.connecting) return {{"connecting…", false}, {"q:quit", true}, {"?:help", true}};
    return {{"c:connect", false}, {"Esc:config", false}, {"q:quit", true}, {"?:help", true}};
}

std::string joined(const std::vector<HelpEntry>& entries) {
    std::string out;
    for (const HelpEntry& entry : entries) {
        if (!out.empty()) out += "  ";
        out += entry.text;
    }
    return out;
}

}  // namespace

void draw_footer(ui::Buffer& buf, ui::Rect area, const App& app) {
    if (area.height == 0) return;
    const Palette& pal = app.palette();
    std::vector<HelpEntry> entries = key_help(app);
    // A request on its way stays in view until its answer arrives, ahead of
    // the status message.
    std::string sending;
    if (const std::optional<std::string> in_flight = app.session.desk.sending()) {
        const size_t waiting = app.session.desk.waiting_behind();
        sending = " Sending " + *in_flight + "…" + (waiting > 0 ? fmt::format(" ({} more waiting)", waiting) : "") + " ";
    }
    const std::string& message = app.status_message();
    const bool has_message = !message.empty();
    // Notices held back behind the answer are counted beside it ("+2 (m)").
    const std::string unseen = has_message ? unseen_text(app.messages.unseen()) : std::string();
    const bool has_status = has_message || !sending.empty();
    // The status message takes " {} " and the help follows two spaces later;
    // without one the help starts one space in.
    const auto help_width = [&] { return ui::text_width(joined(entries)) + (has_status ? 2 : 1); };

    // The status keeps at least a few words' room before help entries go.
    uint16_t status_room = 0;
    if (has_status) {
        const uint16_t wanted =
            uint16_t(ui::text_width(sending) + (has_message ? ui::text_width(message) + 2 : 0) +
                     (unseen.empty() ? 0 : ui::text_width(unseen) + 1));
        for (size_t i = entries.size(); i-- > 0 && help_width() + wanted > area.width;) {
            if (!entries[i].essential) entries.erase(entries.begin() + long(i));
        }
        status_room = area.width > help_width() ? uint16_t(area.width - help_width()) : 0;
    } else {
        for (size_t i = entries.size(); i-- > 0 && help_width() > area.width;) {
            if (!entries[i].essential) entries.erase(entries.begin() + long(i));
        }
    }

    std::vector<ui::Span> spans;
    if (has_status) {
        if (!sending.empty()) {
            const std::string shown = ui::ellipsize(sending, status_room);
            status_room = uint16_t(status_room - std::min(status_room, ui::text_width(shown)));
            spans.push_back({shown, pal.sending});
        }
        if (has_message) {
            // The count stays whole; the message is cut first.
            std::string shown;
            const uint16_t count_width = uint16_t(ui::text_width(unseen) + 1);
            if (unseen.empty() || status_room <= count_width) {
                shown = ui::ellipsize(" " + message + " ", status_room);
            } else {
                const uint16_t message_room = uint16_t(status_room - count_width);
                shown = ui::ellipsize(" " + message, uint16_t(message_room - 1)) + " " + unseen + " ";
            }
            spans.push_back({std::move(shown), pal.status});
        }
        spans.push_back({"  " + joined(entries), pal.label});
    } else {
        spans.push_back({" " + joined(entries), pal.label});
    }
    const ui::Line line(std::move(spans));
    const uint16_t used = ui::render_line(buf, area.x, area.y, area.width, line);

    // The version sits at the right end when there is room for it.
    const std::string version = fmt::format("v{} ({}) ", TAVRIK_VERSION, TAVRIK_COMMIT);
    const uint16_t width = ui::text_width(version);
    if (uint32_t(used) + 1 + width <= area.right()) {
        ui::render_line(buf, uint16_t(area.right() - width), area.y, width, ui::Line(version, pal.faint));
    }
}

}  // namespace tavrik::tui
