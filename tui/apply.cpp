#include "tui/apply.h"

#include "tui/app.h"
#include "tui/desk/take_answer.h"

namespace tavrik::tui {

void apply(App& app, Decision decision) {
    // Words with nothing to send are a refusal; words beside a command say
    // what goes (the panic key's prompt).
    app.messages.answer(std::move(decision.status), app.clock(),
                        decision.command || !decision.first.empty() ? MessageKind::Answer : MessageKind::Refusal);
    for (Command& command : decision.first) submit(app, std::move(command));
    if (decision.command) submit(app, std::move(*decision.command));
}

}  // namespace tavrik::tui
