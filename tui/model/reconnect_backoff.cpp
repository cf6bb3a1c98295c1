/*
 * Works out the waits between reconnect attempts, which errors end them, and the footer texts
 * shown meanwhile. The functions keep no state: the caller brings the attempt, the random share
 * and the current time. Both footer texts end in the same note on unsent requests.
 */
#include "tui/model/reconnect_backoff.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tavrik::tui {

std::chrono::milliseconds reconnect_delay(int attempt, double unit) {
    using std::chrono::milliseconds;
    // 2^5 s is past the cap already: larger attempts need no larger power.
    const int doublings = std::clamp(attempt, 1, 6) - 1;
    // Attempt 3 gives 1000 << 2 = 4000 ms; attempt 6 gives 32000 ms, which the cap cuts to 30000.
    const milliseconds base = std::min<milliseconds>(milliseconds(1000LL << doublings), kReconnectCap);
    const double share = std::isfinite(unit) ? std::clamp(unit, 0.0, 1.0) : 0.0;
    // The random share only shortens the wait: 4000 ms with a share of 0.5 gives 4000 × (1 −
    // 0.125) = 3500 ms.
    return milliseconds(std::llround(double(base.count()) * (1.0 - kReconnectJitter * share)));
}

bool retries_after(const Error& error) {
    switch (error.kind()) {
        case ErrorKind::LoginFailed:
        case ErrorKind::ConfigError:
        case ErrorKind::LiveAccountGuard: return false;
        default: return true;
    }
}

long seconds_left(std::chrono::system_clock::time_point due, std::chrono::system_clock::time_point now) {
    if (due <= now) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    // Adding 999 before the division rounds up: 3001 ms left reads 4, 3000 ms reads 3.
    return long((left + 999) / 1000);
}

namespace {

std::string not_sent_note(size_t count) {
    return count == 0 ? "" : fmt::format("; {} request{} not sent", count, count == 1 ? "" : "s");
}

}  // namespace

std::string reconnect_countdown(const ReconnectWait& wait, std::chrono::system_clock::time_point now) {
    return fmt::format("Connection lost — reconnecting in {} s (attempt {}; c now, d to stop){}",
                       seconds_left(wait.due, now), wait.attempt, not_sent_note(wait.not_sent));
}

std::string reconnect_attempt(std::string_view broker, const ReconnectWait& wait) {
    return fmt::format("Reconnecting to {}… (attempt {}; d to stop){}", broker, wait.attempt,
                       not_sent_note(wait.not_sent));
}

}  // namespace tavrik::tui
