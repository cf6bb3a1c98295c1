#pragma once
// The screen's theme, as a value: App holds it, the palette (view/palette.h)
// reads it.

namespace tavrik::tui {

enum class Theme { Dark, Light, Mono, Colorblind };

}  // namespace tavrik::tui
