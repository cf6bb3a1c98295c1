#pragma once
// Running one command against the broker: the order desk's worker calls
// this for each command in turn, so it is the one place where the keys'
// requests meet the BrokerHandle.

#include "core/broker.h"
#include "tui/desk/answer.h"
#include "tui/desk/command.h"

namespace tavrik::tui {

// Makes the command's requests (a refresh makes several), blocking until the
// broker answered, and says what came of it. Never sends a request twice.
Answer execute(BrokerHandle& handle, const Command& command);

}  // namespace tavrik::tui
