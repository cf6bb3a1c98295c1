#pragma once
// The orders the platform has told its clients of, each with the newest
// version sent, kept when the soak asks for it: the soak compares them with
// the client's order log. Safe to use from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/book/types.h"

namespace tavrik::sim {

class OrderRecord {
public:
    void note(const SimOrder& order);
    void note(const std::vector<SimOrder>& orders);
    size_t size() const;
    // One line per order, by id: "order<TAB>account<TAB>id<TAB>version".
    std::string lines() const;

private:
    struct Sent {
        std::string account;
        int version = 0;
    };
    mutable std::mutex mutex_;
    std::map<int64_t, Sent> orders_;
};

}  // namespace tavrik::sim
