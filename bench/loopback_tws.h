#pragma once
// A TWS API session over loopback for the benchmarks: the tests' scripted TWS
// completes the handshake (account DU111, next order id 1), then the
// benchmark writes to or reads from the server's side of the socket.

#include <memory>

#include "core/ibkr/tws/client.h"
#include "tests/tws/fake_tws.h"

namespace tavrik::bench {

class LoopbackTws {
public:
    LoopbackTws() {
        server_.serve([](tws::testing::Peer& peer) {
            peer.no_delay();
            peer.handshake("DU111", 1, false);
        });
        auto connected = tws::Client::connect(server_.address(), 1);
        peer_ = &server_.wait();
        if (connected.ok()) client = *connected;
    }
    ~LoopbackTws() { client.reset(); }

    tws::testing::Peer& peer() { return *peer_; }

    std::shared_ptr<tws::Client> client;  // null when the handshake failed

private:
    tws::testing::FakeTws server_;
    tws::testing::Peer* peer_ = nullptr;
};

}  // namespace tavrik::bench
