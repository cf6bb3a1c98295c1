#pragma once
// A boxed table whose columns are sized from what they hold (see
// model/column_fit.h): figures right-aligned and never cut, columns of lesser
// rank left out when the width runs out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/widgets/widgets.h"

namespace tavrik::tui {

struct FittedColumn {
    std::string_view header;
    bool figure = false;     // right-aligned, never cut
    uint16_t drop_rank = 0;  // left out when short of room: 1 first; 0 never
    uint16_t min_width = 0;  // text cut (with "…") no narrower than this; 0: never cut
};

struct FittedCell {
    std::string text;
    ui::Style style;
    std::string compact;  // the figure's short form (12.3k); empty: none shorter
};

struct FittedRow {
    std::vector<FittedCell> cells;
    ui::Style style;
};

// Fills the table's header, rows, widths and alignment for a box of
// `outer_width` columns (its borders included).
void fit_table(ui::Table& table, const std::vector<FittedColumn>& columns, std::vector<FittedRow> rows,
               ui::Style header_style, uint16_t outer_width);

// A figure cell: the text as given, and its short form when the value is
// large enough to have one.
FittedCell figure_cell(std::string text, std::optional<double> value, ui::Style style);

}  // namespace tavrik::tui
