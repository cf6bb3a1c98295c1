/*
 * Writes the configuration to disk and reports the result in the footer.
 */
#include "tui/config_save.h"

#include "tui/app.h"

namespace tavrik::tui {

bool save_config_saying(App& app, const std::string& done, std::string_view not_saved) {
    // A failed save does not roll app.config back: the change stays in memory although the file
    // lacks it.
    const auto saved = app.config.save(app.config_file);
    if (!saved) {
        app.messages.answer(std::string(not_saved) + ": " + saved.error().display(), app.clock(),
                            MessageKind::Refusal);
        return false;
    }
    const auto narrowed = saved->narrowed_note();
    app.messages.answer(narrowed ? done + " — " + *narrowed : done, app.clock());
    return true;
}

}  // namespace tavrik::tui
