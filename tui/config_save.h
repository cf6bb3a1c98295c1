#pragma once
// Saving what the trader changed from the main screen (the watchlist, the
// price alerts) into the configuration file at once: the file is replaced
// whole and its owner's alone (Config::save), a small write that never waits
// on the network.

#include <string>
#include <string_view>

namespace tavrik::tui {

struct App;

// Saves app.config. Saved: `done` is the footer's answer (with the words of
// a file mode that was narrowed); not saved: "{not_saved}: {error}" is, as a
// refusal. True when saved.
bool save_config_saying(App& app, const std::string& done, std::string_view not_saved);

}  // namespace tavrik::tui
