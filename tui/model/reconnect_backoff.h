#pragma once
// Reconnecting by itself after a lost connection: how long to wait before
// each attempt, which failures end the retries, and what the footer says
// while it waits. Times and randomness are passed in; nothing here reads the
// clock.

#include <chrono>
#include <cstddef>
#include <string>

#include "core/error.h"

namespace tavrik::tui {

// The longest wait between two attempts.
inline constexpr std::chrono::milliseconds kReconnectCap{30'000};
// Up to this share of a wait is taken off at random, so that many terminals
// that lost the same platform do not all come back in the same second.
inline constexpr double kReconnectJitter = 0.25;

// The wait before attempt `attempt` (1 for the first after the loss):
// 1 s, 2 s, 4 s, … doubling up to kReconnectCap, less up to kReconnectJitter
// of it by `unit` (a number in [0, 1) from the caller's random source;
// outside it counts as the nearest end).
std::chrono::milliseconds reconnect_delay(int attempt, double unit);

// Whether a failed attempt is tried again. A refused login is not (trying a
// wrong password again and again can lock the account), nor what no retry
// can change: the configuration, a missing login in the key store, the
// live-account guard. Everything else (no answer, a refused connection, an
// HTTP failure, a TWS session that would not start) is retried.
bool retries_after(const Error& error);

// What the loop waits for after a lost connection: the next attempt, when it
// is due, and how many requests the loss left unsent (said with the
// countdown, as the trader has not seen them go).
struct ReconnectWait {
    int attempt = 1;
    std::chrono::system_clock::time_point due;
    size_t not_sent = 0;
    long shown_seconds = -1;  // the seconds the footer shows (rewritten when they change)
    bool logged = false;      // this attempt's countdown is in the message log (its first second)
};

// Whole seconds left until `due` (rounded up; 0 once due).
long seconds_left(std::chrono::system_clock::time_point due, std::chrono::system_clock::time_point now);

// "Connection lost — reconnecting in 4 s (attempt 3; c now, d to stop)",
// with "; 2 requests not sent" after it when the loss left some.
std::string reconnect_countdown(const ReconnectWait& wait, std::chrono::system_clock::time_point now);
// While the attempt runs: "Reconnecting to dxTrade… (attempt 3; d to stop)",
// with the same note of what was not sent.
std::string reconnect_attempt(std::string_view broker, const ReconnectWait& wait);

}  // namespace tavrik::tui
