#pragma once
// Waiting in tests without sleeping a fixed time: poll a condition until it
// holds or a deadline passes.

#include <chrono>
#include <thread>

namespace tavrik::testing {

// Calls `done` every `step` until it returns true (then true) or `limit`
// has passed (then false, after one last call).
template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace tavrik::testing
