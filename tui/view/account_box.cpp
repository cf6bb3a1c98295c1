// Account box: the current account's balance figures.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

ui::Span figure(std::optional<double> value) { return {fmt(value), palette::kTextBold}; }

// Profit figures take the colour of their sign.
ui::Span signed_figure(std::optional<double> value) {
    ColoredText text = fmt_colored(value);
    return {std::move(text.text), palette::bold(text.color)};
}

}  // namespace

void draw_account_box(ui::Buffer& buf, ui::Rect area, const App& app) {
    const ui::Rect inner = ui::render_block(buf, area, ui::Block{std::nullopt, palette::kBorder, palette::kDefault});
    const AccountMetrics none;
    const AccountMetrics& m = app.state.metrics ? *app.state.metrics : none;
    const ui::Style label = palette::kLabel;
    ui::render_paragraph(buf, inner,
                         {
                             ui::Line(std::vector<ui::Span>{{"  Equity ", label},
                                                            figure(m.equity),
                                                            {"     BP ", label},
                                                            figure(m.stockBuyingPower),
                                                            {"     Open P&L ", label},
                                                            signed_figure(m.openPl)}),
                             ui::Line(std::vector<ui::Span>{{"  Day RPL ", label},
                                                            signed_figure(m.dayClosedPl),
                                                            {"     Margin ", label},
                                                            figure(m.initialMargin)}),
                         });
}

}  // namespace tavrik::tui
