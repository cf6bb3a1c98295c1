// The registry of popups: one line each.

#include "tui/app.h"
#include "tui/forms/account_switcher.h"
#include "tui/forms/config_editor.h"
#include "tui/forms/help_overlay.h"
#include "tui/forms/instrument_popup.h"
#include "tui/forms/locate_window.h"
#include "tui/forms/message_log_popup.h"
#include "tui/forms/order_entry.h"
#include "tui/forms/popup.h"
#include "tui/forms/price_alert_popup.h"
#include "tui/forms/symbol_prompt.h"
#include "tui/view/popup_frame.h"

namespace tavrik::tui {

// No default case, so a compiler that warns about unhandled enum values points here when Mode
// gains one. The return after the switch covers a value outside the enum, which callers treat like
// Normal: no popup.
const PopupOps* popup_ops(Mode mode) {
    switch (mode) {
        case Mode::Normal: return nullptr;
        case Mode::OrderEntry: return &kOrderEntryPopup;
        case Mode::AccountSwitcher: return &kAccountSwitcherPopup;
        case Mode::ConfigEditor: return &kConfigEditorPopup;
        case Mode::Help: return &kHelpPopup;
        case Mode::MessageLog: return &kMessageLogPopup;
        case Mode::PriceAlert: return &kPriceAlertPopup;
        case Mode::Details: return &kInstrumentPopup;
        case Mode::Locates: return &kLocatePopup;
        case Mode::SymbolPrompt: return &kSymbolPromptPopup;
    }
    return nullptr;
}

// Runs size, frame, draw in that order: the popup asks for an outer size, frame_popup draws the
// border and gives back the inside, and only that inside reaches the draw operation.
void draw_popup(ui::Buffer& buf, ui::Rect screen, const App& app) {
    const PopupOps* popup = popup_ops(app.screen.mode);
    if (!popup) return;
    const PopupSize size = popup->size(app, screen);
    popup->draw(buf, frame_popup(buf, screen, size.width, size.height, popup->title, app.palette()), app);
}

// The operations are looked up before the mode is reset, since the mode is what finds them. The
// closed hook then runs with the screen already back in Normal mode.
void close_popup(App& app) {
    const PopupOps* ops = popup_ops(app.screen.mode);
    app.screen.mode = Mode::Normal;
    if (ops && ops->closed) ops->closed(app);
}

}  // namespace tavrik::tui
