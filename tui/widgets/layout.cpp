/*
 * Divides a rectangle into adjoining strips and centres popups. Both split functions get their
 * lengths from sizes_for, which works on one axis only, and then place the pieces one after
 * another from the area's origin. With at least one constraint the sizes add up exactly to the
 * length of that axis, so the strips cover the area without gap or overlap.
 */
#include <algorithm>
#include <numeric>

#include "tui/widgets/widgets.h"

namespace tavrik::ui {
namespace {

// Sizes along one axis: lengths and minimums as asked, percentages of the
// total (rounded down); space left over goes to the Min pieces (or, without
// any, to the last piece); a shortfall is taken from the end.
std::vector<uint16_t> sizes_for(uint16_t total, const std::vector<Constraint>& constraints) {
    std::vector<uint16_t> sizes;
    sizes.reserve(constraints.size());
    for (const Constraint& c : constraints) {
        if (c.kind == Constraint::Kind::Percentage) {
            // Multiplied in 32 bits before dividing, so nothing overflows: 33 percent of 80 is
            // 2640 / 100 = 26. Values over 100 count as 100.
            sizes.push_back(uint16_t(uint32_t(total) * std::min<uint16_t>(c.value, 100) / 100));
        } else {
            sizes.push_back(c.value);
        }
    }
    uint32_t sum = std::accumulate(sizes.begin(), sizes.end(), uint32_t(0));
    // Must come before the code below, which takes sizes.size() - 1 and would wrap for an empty
    // list.
    if (sizes.empty()) return sizes;
    if (sum < total) {
        uint32_t extra = total - sum;
        std::vector<size_t> mins;
        for (size_t i = 0; i < constraints.size(); ++i) {
            if (constraints[i].kind == Constraint::Kind::Min) mins.push_back(i);
        }
        if (mins.empty()) mins.push_back(sizes.size() - 1);
        // For a total of 81 with length 10 and two minimums of 5, extra is 61: each minimum gains
        // 30 and the first one also the odd cell, giving 10, 36 and 35.
        const uint32_t share = extra / mins.size();
        for (size_t i : mins) sizes[i] = uint16_t(sizes[i] + share);
        sizes[mins.front()] = uint16_t(sizes[mins.front()] + extra % mins.size());
    } else {
        // Walks backwards and stops once the sum fits. Sizes 6, 5 and 2 in a total of 10 are 3
        // over: the last loses 2, the middle one 1, leaving 6, 4 and 0. When the sum already
        // equals the total, nothing is cut.
        for (size_t i = sizes.size(); i-- > 0 && sum > total;) {
            const uint32_t cut = std::min<uint32_t>(sizes[i], sum - total);
            sizes[i] = uint16_t(sizes[i] - cut);
            sum -= cut;
        }
    }
    return sizes;
}

}  // namespace

std::vector<Rect> split_vertical(Rect area, const std::vector<Constraint>& constraints) {
    std::vector<Rect> out;
    uint16_t y = area.y;
    for (uint16_t height : sizes_for(area.height, constraints)) {
        out.push_back(Rect{area.x, y, area.width, height});
        y = uint16_t(y + height);
    }
    return out;
}

std::vector<Rect> split_horizontal(Rect area, const std::vector<Constraint>& constraints) {
    std::vector<Rect> out;
    uint16_t x = area.x;
    for (uint16_t width : sizes_for(area.width, constraints)) {
        out.push_back(Rect{x, area.y, width, area.height});
        x = uint16_t(x + width);
    }
    return out;
}

Rect popup_rect(uint16_t width, uint16_t height, Rect area) {
    // Clamping to the area first keeps the subtractions below from going negative. A popup 31 wide
    // in an area of 80 starts 24 columns in.
    const uint16_t w = std::min(width, area.width);
    const uint16_t h = std::min(height, area.height);
    return Rect{uint16_t(area.x + (area.width - w) / 2), uint16_t(area.y + (area.height - h) / 2), w, h};
}

}  // namespace tavrik::ui
