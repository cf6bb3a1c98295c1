// Quote line: the active symbol's prices and the hotkey legend.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void add_price(std::vector<ui::Span>& spans, const char* label, std::optional<double> value, ui::Style style) {
    if (!value) return;
    spans.push_back({label, palette::kFaint});
    spans.push_back({::fmt::format("{:.2f}", *value), style});
    spans.push_back({"  ", palette::kDefault});
}

}  // namespace

std::string legend_key(std::string_view key) {
    std::string text(key);
    replace_all(text, "Shift+", "S-");
    replace_all(text, "Alt+", "M-");
    replace_all(text, "Ctrl+", "C-");
    return text;
}

std::string legend_label(const HotkeyBinding& binding) {
    const std::string quantity = whole_number(binding.quantity.value_or(1.0));
    if (binding.action == "limit_buy") return "buy×" + quantity;
    if (binding.action == "limit_sell") return "sell×" + quantity;
    if (binding.action == "close_half") return "½close";
    if (binding.action == "close_position") return "close";
    return binding.action;
}

void draw_quote_line(ui::Buffer& buf, ui::Rect area, const App& app) {
    std::vector<ui::Span> spans;
    if (!app.active_symbol) {
        spans.push_back({"  navigate to a position or order — that symbol becomes active for hotkeys", palette::kFaint});
    } else {
        spans.push_back({"  ", palette::kDefault});
        spans.push_back({*app.active_symbol, palette::kTextBold});
        spans.push_back({"  ", palette::kDefault});
        const auto quote = app.state.quotes.find(*app.active_symbol);
        if (quote == app.state.quotes.end()) {
            spans.push_back({"no quote", palette::kFaint});
            spans.push_back({"  ", palette::kDefault});
        } else {
            add_price(spans, "Bid ", quote->second.bid, palette::kPositive);
            add_price(spans, "Ask ", quote->second.ask, palette::kNegative);
            add_price(spans, "Last ", quote->second.last, palette::kText);
            // Anything but real-time prices says so, so that nobody trades a
            // 15-minute-old price thinking it live.
            const std::optional<std::string>& feed = quote->second.feed;
            if (feed && *feed != "live") {
                spans.push_back({*feed, palette::kLabel});
                spans.push_back({"  ", palette::kDefault});
            }
        }
    }
    if (!app.config.hotkeys.empty()) {
        spans.push_back({"│  ", palette::kFaint});
        for (size_t i = 0; i < app.config.hotkeys.size(); ++i) {
            if (i > 0) spans.push_back({"  ", palette::kFaint});
            const HotkeyBinding& binding = app.config.hotkeys[i];
            spans.push_back({legend_key(binding.key) + ":" + legend_label(binding), palette::kAccent});
        }
    }
    ui::render_line(buf, area.x, area.y, area.width, ui::Line(std::move(spans)));
}

}  // namespace tavrik::tui
