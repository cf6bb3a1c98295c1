#include "tui/keys/view_keys.h"

#include "tui/app.h"

namespace tavrik::tui {

Focus next_focus(const App& app) {
    switch (app.screen.focus) {
        case Focus::Positions:
            // Under the chart or the tape the orders table is not on screen.
            if (!app.screen.show_chart && !app.market_panes.shown.tape_shown) return Focus::Orders;
            return app.config.watchlist.symbols.empty() ? Focus::Positions : Focus::Watchlist;
        case Focus::Orders: return app.config.watchlist.symbols.empty() ? Focus::Positions : Focus::Watchlist;
        case Focus::Watchlist: return Focus::Positions;
    }
    return Focus::Positions;
}

}  // namespace tavrik::tui
