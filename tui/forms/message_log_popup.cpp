/*
 * Turns the session's messages into styled, wrapped lines and offers them as a popup that scrolls.
 * Sizing and drawing both go through message_log_lines, so the height asked for comes from the
 * same wrapping that is drawn. Keys change nothing here: the handler reads a const App and returns
 * an intent to close or to move the scroll offset, which the next drawing reads back from
 * app.messages.
 */
#include "tui/forms/message_log_popup.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "tui/app.h"
#include "tui/forms/scrolled_list.h"
#include "tui/model/local_time.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

// "09:45:07  rejection  " before the first line of a message's text; the
// lines after it start under the text.
constexpr size_t kKindColumn = 12;

int64_t epoch_ms(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

ui::Style kind_style(const Palette& pal, MessageKind kind) {
    switch (kind) {
        case MessageKind::Refusal:
        case MessageKind::Rejection: return pal.negative;
        case MessageKind::Alert: return pal.accent_bold;
        case MessageKind::Connection: return pal.accent;
        case MessageKind::Answer:
        case MessageKind::Notice: return pal.label;
    }
    // Reached only by a value outside the kinds listed above.
    return pal.label;
}

const date::time_zone* shown_zone() { return display_zone(); }

Intent message_log_key(const App& app, const ui::KeyEvent& key) {
    const bool is_char = key.code == ui::KeyCode::Char;
    if (key.code == ui::KeyCode::Esc || (is_char && key.ch == U'm')) return intents::ClosePopup{};
    // A local copy that scroll_by_key moves. The log's own offset stays as it is until the intent
    // is applied, and a key that does not scroll yields an empty intent.
    size_t first = app.messages.scroll;
    if (scroll_by_key(first, key)) return intents::ScrollMessageLog{first};
    return {};
}

void render_message_log(ui::Buffer& buf, ui::Rect inner, const App& app) {
    render_scrolled_lines(buf, inner, message_log_lines(app.messages, app.palette(), inner.width, shown_zone()),
                          app.messages.scroll, "Esc m:close", app.palette().label);
}

}  // namespace

std::vector<ui::Line> message_log_lines(const MessageLog& log, const Palette& pal, uint16_t width,
                                        const date::time_zone* zone) {
    std::vector<ui::Line> lines;
    if (log.entries().empty()) {
        lines.push_back(ui::Line("  no messages yet", pal.faint));
        return lines;
    }
    // Walked from the back, as the newest entry is last.
    for (auto message = log.entries().rbegin(); message != log.entries().rend(); ++message) {
        const std::string time = local_time_of_day(epoch_ms(message->at), zone);
        const std::string lead = fmt::format(" {}  ", time);
        const std::string kind = fmt::format("{:<{}}", kind_name(message->kind), kKindColumn);
        const size_t indent = ui::text_width(lead) + kind.size();
        // One column stays free at the right. With a lead of 11 columns and the kind's 12 the
        // indent is 23, so a width of 118 leaves 94 for text. The comparison comes first because
        // the unsigned subtraction would wrap round in a narrow popup; there the room is 1.
        const uint16_t room = width > indent + 1 ? uint16_t(width - indent - 1) : 1;
        std::vector<std::string> parts = ui::wrap_whole(message->text, room);
        // A message with no text still gets its line with time and kind, which the popup's size
        // shortcut counts on.
        if (parts.empty()) parts.emplace_back();
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i == 0) {
                lines.push_back(ui::Line(std::vector<ui::Span>{
                    {lead, pal.faint}, {kind, kind_style(pal, message->kind)}, {std::move(parts[i]), pal.text}}));
            } else {
                lines.push_back(ui::Line(
                    std::vector<ui::Span>{{std::string(indent, ' '), pal.base}, {std::move(parts[i]), pal.text}}));
            }
        }
    }
    return lines;
}

const PopupOps kMessageLogPopup = {
    " Messages ",
    // Wide enough for most reasons on one line, as tall as the messages or
    // the screen allow.
    [](const App& app, ui::Rect screen) {
        const uint16_t width = std::min<uint16_t>(screen.width, 120);
        // Each message takes a line at least: a long log fills the screen
        // without laying it out.
        if (app.messages.entries().size() + 3 >= screen.height) return PopupSize{width, screen.height};
        // The same 3 extra rows as in the test above: 5 lines of text ask for 8 rows.
        const size_t wanted =
            message_log_lines(app.messages, app.palette(), width > 2 ? uint16_t(width - 2) : 0, shown_zone()).size() + 3;
        // The minimum is taken in size_t, before narrowing, so a very long wrapped log cannot
        // overflow uint16_t.
        return PopupSize{width, uint16_t(std::min<size_t>(wanted, screen.height))};
    },
    render_message_log,
    message_log_key,
    nullptr,
};

}  // namespace tavrik::tui
