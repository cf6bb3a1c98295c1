#pragma once
// Which popup is open: part of the screen's state, which App holds and the
// popup table (tui/forms/popup.h) reads.

namespace tavrik::tui {

// Normal: none; keys go to the main screen.
enum class Mode { Normal, OrderEntry, AccountSwitcher, ConfigEditor, Help, MessageLog, PriceAlert, Details, Locates,
                  SymbolPrompt };

}  // namespace tavrik::tui
