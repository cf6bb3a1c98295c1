#pragma once
// A session past its handshake with a scripted server, for tests that say
// exactly what TWS sends and check exactly what the client wrote.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/ibkr/tws/client.h"
#include "tests/tws/fake_tws.h"

namespace tavrik::tws::testing {

class ReadySession : public ::testing::Test {
protected:
    // A deadline for things that do arrive; never reached when the code works.
    static constexpr std::chrono::seconds kWait{5};

    void SetUp() override {
        // No unsolicited notice after the handshake, so that a stream opened
        // afterwards sees exactly what each test sends.
        tws_.serve([](Peer& peer) { peer.handshake("DU111,U222", 43, false); });
        auto client = Client::connect(tws_.address(), 7, ConnectOptions{});
        ASSERT_TRUE(client.ok()) << client.error().message;
        client_ = *client;
        peer_ = &tws_.wait();
    }

    template <typename T>
    T record(Subscription<T>& sub) {
        auto next = sub.next(kWait);
        EXPECT_TRUE(next.is_record()) << "got kind " << static_cast<int>(next.kind());
        return next.is_record() ? next.value() : T{};
    }

    FakeTws tws_;
    std::shared_ptr<Client> client_;
    Peer* peer_ = nullptr;
};

}  // namespace tavrik::tws::testing
