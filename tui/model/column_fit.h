#pragma once
// How the columns of a table share a width. Columns are as wide as their
// widest cell; when the width runs out, whole columns are left out by their
// rank, then figures take their short form (12.3k), and only then are words
// cut (with an ellipsis). A figure is never cut: a cut number reads as
// another number.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrik::tui {

struct ColumnNeed {
    uint16_t full = 0;     // widest cell (header included) at full length
    uint16_t compact = 0;  // widest cell with figures in short form; 0: as full
    // Left out when the width runs out: 1 first, then 2, …; 0 never.
    uint16_t drop_rank = 0;
    // Text that may be cut with an ellipsis down to min_width; figures may not.
    bool cuttable = false;
    uint16_t min_width = 0;
};

struct ColumnFit {
    bool shown = true;
    bool compact = false;  // cells in short form
    uint16_t width = 0;
};

// One fit per need, the shown ones laid out left to right with `spacing`
// columns between them inside `width`. Width left over is spread over the
// shown columns, at most `max_extra` each, so a wide screen does not leave
// all of it at the right end.
std::vector<ColumnFit> fit_columns(const std::vector<ColumnNeed>& needs, uint16_t width, uint16_t spacing = 1,
                                   uint16_t max_extra = 6);

}  // namespace tavrik::tui
