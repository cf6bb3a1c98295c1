// The IBKR adapter's order path: from IbkrHandle::place_order being called to
// the whole placeOrder frame readable at TWS, over a loopback socket. The
// adapter adds its checks, the account copy and the client lookup to what
// the wire client does; the sum must stay well under a millisecond.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/ibkr/handle.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/field_writer.h"

namespace {

using namespace tavrik;

std::string payload(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '\0';
    }
    return tws::frame(text);
}

// A TWS on loopback that completes the handshake and then only reads.
class LoopbackTws {
public:
    LoopbackTws() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        std::thread server([this] {
            peer_ = ::accept(listen_, nullptr, nullptr);
            int one = 1;
            ::setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string hello(17, '\0');
            read_exact(hello.data(), hello.size());
            write_all(payload("200|20250115 09:30:00 EST|"));
            std::string start(4, '\0');
            read_frame(start);  // startApi
            write_all(payload("15|1|DU111|") + payload("9|1|1|"));
        });
        auto client = tws::Client::connect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), 1);
        server.join();
        client_ = client.ok() ? *client : nullptr;
    }
    ~LoopbackTws() {
        client_.reset();
        ::close(peer_);
        ::close(listen_);
    }

    void write_all(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    bool read_exact(char* out, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            ssize_t n = ::recv(peer_, out + done, size - done, 0);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // One whole frame, its length first.
    bool read_frame(std::string& buffer) {
        unsigned char length[4];
        if (!read_exact(reinterpret_cast<char*>(length), 4)) return false;
        const std::size_t size = (std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                                 (std::size_t{length[2]} << 8) | length[3];
        buffer.resize(size);
        return read_exact(buffer.data(), size);
    }

    std::shared_ptr<tws::Client> client_;

private:
    int listen_ = -1;
    int peer_ = -1;
};

void BM_PlaceOrderThroughTheHandle(benchmark::State& state) {
    LoopbackTws tws;
    if (!tws.client_) return state.SkipWithError("no session");
    ibkr::IbkrHandle handle(tws.client_, "DU111", {"DU111"}, false);
    std::string frame;
    for (auto _ : state) {
        auto placed = handle.place_order("AAPL", "BUY", 100, "LIMIT", 150.25, "DAY", std::nullopt, std::nullopt);
        if (!placed.ok()) return state.SkipWithError("place_order failed");
        if (!tws.read_frame(frame)) return state.SkipWithError("no frame");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceOrderThroughTheHandle)->UseRealTime();

}  // namespace
