/*
 * Carries out a decision by moving its parts out: footer words first, then the clearing commands,
 * the main command last.
 */
#include "tui/keys/decision.h"

#include "tui/app.h"
#include "tui/desk/take_answer.h"

namespace tavrik::tui {

void act(App& app, Decision decision) {
    if (!decision.status.empty()) app.status_message = std::move(decision.status);
    for (Command& command : decision.first) submit(app, std::move(command));
    if (decision.command) submit(app, std::move(*decision.command));
}

}  // namespace tavrik::tui
