#pragma once
// The soak's fault mode: a seeded plan that refuses or stalls some requests
// and ends the push channels now and then, cleanly or by dropping the
// connection. Asked only from the server's I/O thread; its counts may be
// read from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

namespace tavrik::sim {

struct FaultOptions {
    bool enabled = false;
    uint64_t seed = 1;
    double refuse_share = 0.02;  // requests answered 503 at once
    double stall_share = 0.02;   // requests answered only after `stall`
    std::chrono::milliseconds stall{3000};
    // Gap between two ends of the push channels, drawn evenly from this range.
    std::chrono::seconds drop_gap_min{60};
    std::chrono::seconds drop_gap_max{180};
};

struct FaultCounts {
    int64_t refused = 0;
    int64_t stalled = 0;
    int64_t push_closed = 0;   // ended with a close frame
    int64_t push_dropped = 0;  // connection dropped without one
};

class FaultPlan {
public:
    enum class Action { Answer, Refuse, Stall };

    explicit FaultPlan(FaultOptions options);

    bool enabled() const { return options_.enabled; }
    // A paused plan injects nothing (the soak's quiet stretches).
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }

    // What to do with the next request.
    Action next_request();
    std::chrono::milliseconds stall() const { return options_.stall; }
    // How long until the push channels are ended next.
    std::chrono::milliseconds next_drop_gap();
    // Whether the next end of the push channels drops the connection
    // instead of closing it; counts it either way.
    bool next_drop_is_abrupt();

    FaultCounts counts() const;

private:
    FaultOptions options_;
    std::mt19937_64 random_;
    std::atomic<bool> paused_{false};
    std::atomic<int64_t> refused_{0}, stalled_{0}, push_closed_{0}, push_dropped_{0};
};

}  // namespace tavrik::sim
