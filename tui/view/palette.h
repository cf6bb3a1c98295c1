#pragma once
// Every colour and attribute the screen uses, in one place. Drawing code
// names a role from here and never spells a colour itself.

#include "tui/widgets/buffer.h"

namespace tavrik::tui::palette {

using ui::Color;
using ui::Style;

constexpr Style plain(Color fg) { return Style{fg, Color::Reset, false}; }
constexpr Style bold(Color fg) { return Style{fg, Color::Reset, true}; }
constexpr Style chip(Color fg, Color bg) { return Style{fg, bg, true}; }

// Text roles.
constexpr Style kDefault{};
constexpr Style kText = plain(Color::White);
constexpr Style kTextBold = bold(Color::White);
constexpr Style kLabel = plain(Color::Gray);
constexpr Style kFaint = plain(Color::DarkGray);
constexpr Style kAccent = plain(Color::Cyan);
constexpr Style kAccentBold = bold(Color::Cyan);
constexpr Style kPositive = bold(Color::Green);
constexpr Style kNegative = bold(Color::Red);
constexpr Style kStale = bold(Color::Yellow);  // the age of a quote gone quiet

// Header.
constexpr Style kBrokerChip = chip(Color::Black, Color::Cyan);
constexpr Style kBadgeConnecting = chip(Color::Black, Color::Yellow);
constexpr Style kBadgeConnected = chip(Color::Black, Color::Green);
constexpr Style kBadgeDisconnected = chip(Color::White, Color::Red);

// Boxes and tables.
constexpr Style kBorder = plain(Color::Gray);
constexpr Style kBorderFocused = plain(Color::Cyan);
constexpr Style kTableHeader = bold(Color::Yellow);
constexpr Style kSelectedRow = chip(Color::White, Color::Blue);
constexpr Style kDoneRow = plain(Color::Gray);
constexpr Style kGain = plain(Color::Green);  // realised P&L of a done order
constexpr Style kLoss = plain(Color::Red);

// Footer.
constexpr Style kStatus = Style{Color::White, Color::DarkGray, false};

// Popups and forms.
constexpr Style kPopupBorder = plain(Color::Cyan);
constexpr Style kInputFocused = chip(Color::Black, Color::White);
constexpr Style kChoiceOn = chip(Color::Black, Color::Cyan);  // the editor's chosen chip
constexpr Style kSend = chip(Color::Black, Color::Cyan);
constexpr Style kSwitcherSelected = chip(Color::Black, Color::Cyan);
// The chosen option of each order-entry pair.
constexpr Style kBuyChosen = chip(Color::Black, Color::Green);
constexpr Style kSellChosen = chip(Color::Black, Color::Red);
constexpr Style kTypeChosen = chip(Color::Black, Color::Yellow);
constexpr Style kTifChosen = chip(Color::Black, Color::Blue);

}  // namespace tavrik::tui::palette
