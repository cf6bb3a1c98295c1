// Quote line: the active symbol's prices and the hotkey legend.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"
#include "tui/quote_ages.h"

namespace tavrik::tui {

namespace {

// The search goes on behind the text just put in, so a replacement that contains `from` isn't
// replaced again without end. `from` must not be empty, as an empty text is found everywhere.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void add_price(std::vector<ui::Span>& spans, const char* label, std::optional<double> value, ui::Style style,
               const Palette& pal) {
    // A missing price leaves out its label and gap too, so the prices that follow move up.
    if (!value) return;
    spans.push_back({label, pal.faint});
    spans.push_back({::fmt::format("{:.2f}", *value), style});
    spans.push_back({"  ", pal.base});
}

// The legend's entries that fit whole in `room` columns; when not all do,
// "+N more (?)" says how many more the help overlay lists.
void add_legend(std::vector<ui::Span>& spans, const std::vector<HotkeyBinding>& hotkeys, uint16_t room,
                const Palette& pal) {
    std::vector<std::string> entries;
    for (const HotkeyBinding& binding : hotkeys) entries.push_back(legend_entry(binding));
    // Takes the number of entries shown and counts the rest: with 3 entries and 1 shown it gives
    // "+2 more (?)".
    const auto more = [&](size_t shown) { return ::fmt::format("+{} more (?)", entries.size() - shown); };
    size_t used = 0;
    size_t shown = 0;
    // An entry is taken only if the note for those after it would still fit. With three entries of
    // 7 columns and a room of 24, the first needs 7 + 2 + 11 = 20 and is taken; the second would
    // need 16 + 2 + 11 = 29, so the loop stops with one shown.
    for (; shown < entries.size(); ++shown) {
        const size_t gap = shown > 0 ? 2 : 0;
        const size_t width = used + gap + ui::text_width(entries[shown]);
        // The last entry needs no room for the "more" note after it.
        const size_t note = shown + 1 < entries.size() ? 2 + ui::text_width(more(shown + 1)) : 0;
        if (width + note > room) break;
        used = width;
    }
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) spans.push_back({"  ", pal.faint});
        spans.push_back({entries[i], pal.accent});
    }
    if (shown < entries.size()) {
        if (shown > 0) spans.push_back({"  ", pal.faint});
        // The loop has kept room for this note once an entry is shown, so the test matters only
        // when none is. If it fails then, nothing at all is added, which draw_quote_line relies
        // on.
        if (ui::text_width(more(shown)) <= room) spans.push_back({more(shown), pal.label});
    }
}

}  // namespace

// A close_half binding on "Alt+H" reads "M-H:½close".
std::string legend_entry(const HotkeyBinding& binding) { return legend_key(binding.key) + ":" + legend_label(binding); }

std::string legend_key(std::string_view key) {
    // Works on a copy, and each modifier is replaced on its own, so combinations come out right:
    // "Ctrl+Shift+B" becomes "C-S-B".
    std::string text(key);
    replace_all(text, "Shift+", "S-");
    replace_all(text, "Alt+", "M-");
    replace_all(text, "Ctrl+", "C-");
    return text;
}

std::string legend_label(const HotkeyBinding& binding) {
    // A binding without a quantity counts as 1. Only the buy and sell labels show it.
    const std::string quantity = whole_number(binding.quantity.value_or(1.0));
    if (binding.action == "limit_buy") return "buy×" + quantity;
    if (binding.action == "limit_sell") return "sell×" + quantity;
    if (binding.action == "close_half") return "½close";
    if (binding.action == "close_position") return "close";
    if (binding.action == "stop_position") return "stop";
    if (binding.action == "trail_position") return "trail";
    // An action without a short label shows its own name, so a new one appears in the legend
    // without a change here.
    return binding.action;
}

void draw_quote_line(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    std::vector<ui::Span> spans;
    // Without an active symbol the hint takes the place of the prices, and the legend still
    // follows.
    if (!app.screen.active_symbol) {
        spans.push_back({"  navigate to a position or order — that symbol becomes active for hotkeys", pal.faint});
    } else {
        spans.push_back({"  ", pal.base});
        spans.push_back({*app.screen.active_symbol, pal.text_bold});
        spans.push_back({"  ", pal.base});
        const auto quote = app.state.quotes.find(*app.screen.active_symbol);
        if (quote == app.state.quotes.end()) {
            spans.push_back({"no quote", pal.faint});
            spans.push_back({"  ", pal.base});
        } else {
            add_price(spans, "Bid ", quote->second.bid, pal.positive, pal);
            add_price(spans, "Ask ", quote->second.ask, pal.negative, pal);
            add_price(spans, "Last ", quote->second.last, pal.text, pal);
            // Anything but real-time prices says so, so that nobody trades a
            // 15-minute-old price thinking it live.
            const std::optional<std::string>& feed = quote->second.feed;
            // A quote that names no feed gets no label, the same as a live one.
            if (feed && *feed != "live") {
                spans.push_back({*feed, pal.label});
                spans.push_back({"  ", pal.base});
            }
            // An age comes back only when it is to be shown, so a quote without one adds nothing
            // here.
            if (const std::optional<int64_t> age = shown_quote_age_s(app, *app.screen.active_symbol)) {
                spans.push_back({::fmt::format("· {} s old", *age), pal.stale});
                spans.push_back({"  ", pal.base});
            }
        }
    }
    if (!app.config.hotkeys.empty()) {
        const ui::Span separator{"│  ", pal.faint};
        // The separator is measured along with the prices because it is drawn before the legend.
        // If both take 50 of 80 columns, the legend has 30.
        const uint16_t before = uint16_t(ui::line_width(ui::Line(spans)) + ui::line_width(ui::Line({separator})));
        // The widths are unsigned, so without this test a line already too long would wrap round
        // to a huge room.
        const uint16_t room = area.width > before ? uint16_t(area.width - before) : 0;
        // Built apart from the line, so that its being empty can be seen before the separator goes
        // in.
        std::vector<ui::Span> legend;
        add_legend(legend, app.config.hotkeys, room, pal);
        // When not even "+N more (?)" fits, no separator is left hanging.
        if (!legend.empty()) {
            spans.push_back(separator);
            spans.insert(spans.end(), legend.begin(), legend.end());
        }
    }
    ui::render_line(buf, area.x, area.y, area.width, ui::Line(std::move(spans)));
}

}  // namespace tavrik::tui
