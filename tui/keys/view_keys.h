#pragma once
// Where Tab goes: decided from the screen, applied by the apply step
// (tui/screen_changes.h).

namespace tavrik::tui {

struct App;
enum class Focus;

// Tab: positions → orders → watchlist (when it has symbols) → positions.
Focus next_focus(const App& app);

}  // namespace tavrik::tui
