/*
 * Opens the details popup for the active symbol and keeps the broker's answers in a cache by
 * symbol. open_instrument_details switches the mode and returns a request only when the cache has
 * no entry or a failed one. take_instrument_answer later fills the entry with a record or a
 * failure text, and that text decides whether the next opening asks again.
 */
#include "tui/forms/instrument_popup.h"

#include <algorithm>

#include "tui/app.h"
#include "tui/model/instrument_card.h"
#include "tui/view/instrument_details_view.h"

namespace tavrik::tui {

namespace {

Intent instrument_key(const App&, const ui::KeyEvent& key) {
    if (key.code == ui::KeyCode::Esc || (key.code == ui::KeyCode::Char && (key.ch == U'i' || key.ch == U'q'))) {
        return intents::ClosePopup{};
    }
    return {};
}

}  // namespace

std::optional<Command> open_instrument_details(App& app) {
    if (!app.session.handle) {
        app.messages.answer("Not connected", app.clock(), MessageKind::Refusal);
        return std::nullopt;
    }
    if (!app.screen.active_symbol || app.screen.active_symbol->empty()) {
        app.messages.answer("No active symbol: select a row first", app.clock(), MessageKind::Refusal);
        return std::nullopt;
    }
    const std::string& symbol = *app.screen.active_symbol;
    app.instrument_details.shown = symbol;
    app.screen.mode = Mode::Details;
    // Asked once per session: a failed ask is asked again on the next "i".
    const InstrumentDetails::Entry* known = app.instrument_details.find(symbol);
    if (known && known->failure.empty()) return std::nullopt;
    // The blank entry goes in before the answer arrives. It has no failure text, so pressing "i"
    // again while waiting sends no second request, and an earlier failure is wiped.
    app.instrument_details.by_symbol[symbol] = {};
    return DescribeInstrument{symbol};
}

void take_instrument_answer(App& app, const DescribeInstrument& asked, bool accepted, std::vector<BrokerEvent>& reads,
                            const std::string& failure) {
    InstrumentDetails::Entry& entry = app.instrument_details.by_symbol[asked.symbol];
    if (!accepted) {
        entry = {std::nullopt, failure};
        return;
    }
    for (BrokerEvent& event : reads) {
        auto* described = std::get_if<events::Instruments>(&event);
        if (!described || described->instruments.empty()) continue;
        // A reference into reads: the symbol and the merge below change the event itself, and the
        // cache entry gets a copy of the result.
        Instrument& fetched = described->instruments.front();
        // Asked by this symbol: filed under it, whatever spelling the answer uses.
        fetched.symbol = asked.symbol;
        const auto known = std::find_if(app.state.instruments.begin(), app.state.instruments.end(),
                                        [&](const Instrument& i) { return i.symbol == asked.symbol; });
        if (known != app.state.instruments.end()) fetched = merged_instrument(*known, std::move(fetched));
        entry = {fetched, {}};
    }
}

const PopupOps kInstrumentPopup = {
    " Instrument ",
    [](const App& app, ui::Rect screen) {
        return PopupSize{std::min<uint16_t>(screen.width, 64),
                         std::min<uint16_t>(screen.height, instrument_details_height(app))};
    },
    draw_instrument_details,
    instrument_key,
    nullptr,
};

}  // namespace tavrik::tui
