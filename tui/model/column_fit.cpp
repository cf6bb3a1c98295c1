/*
 * Decides which columns of a table are shown, in which form and how wide, by shrinking them in
 * steps until the row fits. Each step measures the row again with used, so a harsher step changes
 * something only when the milder ones before it were not enough. Room left at the end is shared
 * among the shown columns.
 */
#include "tui/model/column_fit.h"

#include <algorithm>

namespace tavrik::tui {

namespace {

// Gaps count only between shown columns, so hiding one frees its width and a gap: widths 5, 8 and
// 4 with spacing 1 take 19, and 10 without the 8. The 32-bit sum keeps several wide 16-bit columns
// from wrapping.
uint32_t used(const std::vector<ColumnFit>& fits, uint16_t spacing) {
    uint32_t total = 0;
    size_t shown = 0;
    for (const ColumnFit& fit : fits) {
        if (!fit.shown) continue;
        total += fit.width;
        ++shown;
    }
    return shown == 0 ? 0 : total + uint32_t(spacing) * uint32_t(shown - 1);
}

}  // namespace

std::vector<ColumnFit> fit_columns(const std::vector<ColumnNeed>& needs, uint16_t width, uint16_t spacing,
                                   uint16_t max_extra) {
    std::vector<ColumnFit> fits;
    fits.reserve(needs.size());
    for (const ColumnNeed& need : needs) fits.push_back(ColumnFit{true, false, need.full});

    // 1. Whole columns out, lowest rank first.
    uint16_t top_rank = 0;
    for (const ColumnNeed& need : needs) top_rank = std::max(top_rank, need.drop_rank);
    for (uint16_t rank = 1; rank <= top_rank && used(fits, spacing) > width; ++rank) {
        // Within one rank the rightmost column goes first, and the width is measured before each
        // removal so that no more go than needed.
        for (size_t i = needs.size(); i-- > 0;) {
            if (needs[i].drop_rank == rank && used(fits, spacing) > width) fits[i].shown = false;
        }
    }
    // 2. Figures in their short form, widest saving first.
    while (used(fits, spacing) > width) {
        size_t best = needs.size();
        uint16_t saving = 0;
        for (size_t i = 0; i < needs.size(); ++i) {
            if (!fits[i].shown || fits[i].compact || needs[i].compact == 0) continue;
            const uint16_t gain = needs[i].full > needs[i].compact ? uint16_t(needs[i].full - needs[i].compact) : 0;
            // The strict comparison keeps the leftmost of equal savings and never picks a column
            // that saves nothing, which is what lets the loop end.
            if (gain > saving) {
                saving = gain;
                best = i;
            }
        }
        if (best == needs.size()) break;
        fits[best].compact = true;
        fits[best].width = needs[best].compact;
    }
    // 3. Words cut, the widest cuttable column first, never below its minimum.
    while (used(fits, spacing) > width) {
        size_t widest = needs.size();
        for (size_t i = 0; i < needs.size(); ++i) {
            if (!fits[i].shown || !needs[i].cuttable || fits[i].width <= needs[i].min_width) continue;
            // One cell goes per round, the leftmost on a tie: widths 12 and 10 with 3 cells too
            // many end as 9 and 10.
            if (widest == needs.size() || fits[i].width > fits[widest].width) widest = i;
        }
        if (widest == needs.size()) break;
        --fits[widest].width;
    }
    // 4. Still too wide (a screen far too small): the last columns go.
    for (size_t i = needs.size(); i-- > 0 && used(fits, spacing) > width;) fits[i].shown = false;

    // Room left over, spread evenly.
    const uint32_t total = used(fits, spacing);
    const size_t shown = size_t(std::count_if(fits.begin(), fits.end(), [](const ColumnFit& f) { return f.shown; }));
    if (shown > 0 && total < width) {
        // Whole division: 10 spare cells over 4 columns give 2 each, and the other 2 stay unused.
        const uint32_t each = std::min<uint32_t>((width - total) / shown, max_extra);
        for (ColumnFit& fit : fits) {
            if (fit.shown) fit.width = uint16_t(fit.width + each);
        }
    }
    return fits;
}

}  // namespace tavrik::tui
