// Account box: the current account's balance figures and the day's P&L.

#include "tui/app.h"
#include "tui/view/bands.h"
#include "tui/view/format.h"
#include "tui/view/palette.h"

namespace tavrik::tui {

namespace {

// An absent value is passed on to fmt as it is, and the style stays bold whatever the sign.
ui::Span figure(std::optional<double> value, const Palette& pal) { return {fmt(value), pal.text_bold}; }

// Profit figures take the style of their sign, and its mark where the theme
// has one.
ui::Span signed_figure(std::optional<double> value, const Palette& pal) {
    // This has to come before the dereferences below. With no value there is no sign to judge, so
    // the text comes from fmt, as in figure, and bold is set on a copy of the faint style.
    if (!value) {
        ui::Style absent = pal.faint;
        absent.bold = true;
        return {fmt(value), absent};
    }
    // A direction of 0 counts as neither gain nor loss and gets the same bold text as figure.
    const int direction = profit_direction(*value);
    return {profit_text(*value, pal, false),
            direction > 0 ? pal.positive : direction < 0 ? pal.negative : pal.text_bold};
}

}  // namespace

void draw_account_box(ui::Buffer& buf, ui::Rect area, const App& app) {
    const Palette& pal = app.palette();
    const ui::Rect inner = ui::render_block(buf, area, ui::Block{std::nullopt, pal.border, pal.base});
    // Without metrics, m refers to this default-constructed object, so the lines below need no
    // check. It is a named local because m is a reference and needs it alive until the end.
    const AccountMetrics none;
    const AccountMetrics& m = app.state.metrics ? *app.state.metrics : none;
    const ui::Style label = pal.label;
    // The gaps are spaces inside the labels, so a longer figure pushes the rest of its line to the
    // right.
    ui::render_paragraph(buf, inner,
                         {
                             ui::Line(std::vector<ui::Span>{{"  Equity ", label},
                                                            figure(m.equity, pal),
                                                            {"     BP ", label},
                                                            figure(m.stockBuyingPower, pal),
                                                            {"     Open P&L ", label},
                                                            signed_figure(m.openPl, pal)}),
                             ui::Line(std::vector<ui::Span>{{"  Day RPL ", label},
                                                            signed_figure(m.dayClosedPl, pal),
                                                            {"     Day P&L ", label},
                                                            signed_figure(app.day_pnl(), pal),
                                                            {"     Margin ", label},
                                                            figure(m.initialMargin, pal)}),
                         });
}

}  // namespace tavrik::tui
