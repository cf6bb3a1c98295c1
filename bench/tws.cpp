// The TWS client's hot paths: decoding openOrder records (every order update
// brings one), cutting frames and routing them to the order stream over a real
// socket, and how soon a placed order is on the wire.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"
#include "core/ibkr/tws/outgoing.h"
#include "tests/tws/vectors.h"
#include "tests/tws/wire_text.h"

namespace {

using namespace tavrik::tws;
using tavrik::tws::testing::wire;

void BM_DecodeOpenOrder(benchmark::State& state) {
    const std::string payload = wire(state.range(0) == 0 ? vectors::kOpenOrderMarket : vectors::kOpenOrderAlgoCondition);
    for (auto _ : state) {
        auto message = decode_message(payload);
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "market order" : "algo + condition");
}
BENCHMARK(BM_DecodeOpenOrder)->Arg(0)->Arg(1);

// Frames arriving in 64 KiB reads, cut and decoded: the reader thread's loop
// without the socket.
void BM_FrameAndDecode(benchmark::State& state) {
    std::string stream;
    const std::string open_order = frame(wire(vectors::kOpenOrderMarket));
    const std::string status = frame(wire("3|13|Filled|100|0|196.52|1376327563|0|196.52|100||0|"));
    while (stream.size() < 64 * 1024) stream += open_order + status;
    std::int64_t messages = 0;
    for (auto _ : state) {
        FrameBuffer buffer(kMaxFrameBytes);
        for (std::size_t at = 0; at < stream.size(); at += 65536) {
            buffer.append(std::string_view(stream).substr(at, 65536));
            for (auto f = buffer.next(); f.ok() && *f; f = buffer.next()) {
                auto message = decode_message(**f);
                benchmark::DoNotOptimize(message);
                ++messages;
            }
        }
    }
    state.SetItemsProcessed(messages);
}
BENCHMARK(BM_FrameAndDecode);

// A scripted TWS on loopback: completes the handshake, then lets the
// benchmark write to or read from the accepted socket.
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
            char hello[17];
            read_exact(hello, sizeof hello);
            write_all(frame(wire("200|20250115 09:30:00 EST|")));
            char start[12];
            read_exact(start, sizeof start);  // startApi "71|2|1||"
            write_all(frame(wire("15|1|DU111|")) + frame(wire("9|1|1|")));
        });
        auto client = Client::connect("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), 1);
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
    void read_exact(char* out, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            ssize_t n = ::recv(peer_, out + done, size - done, 0);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    std::shared_ptr<Client> client_;
    int peer_ = -1;

private:
    int listen_ = -1;
};

// From the server's write to the record in the caller's hands: framing,
// decoding and routing by the reader thread, over a real socket.
void BM_RouteOpenOrdersToTheStream(benchmark::State& state) {
    LoopbackTws tws;
    if (!tws.client_) return state.SkipWithError("no session");
    auto stream = tws.client_->order_updates();
    const std::int64_t batch = 1000;
    std::string bytes;
    for (std::int64_t i = 0; i < batch; ++i) bytes += frame(wire(vectors::kOpenOrderMarket));
    for (auto _ : state) {
        std::thread writer([&] { tws.write_all(bytes); });
        for (std::int64_t i = 0; i < batch; ++i) {
            auto next = stream->next(std::chrono::seconds(5));
            if (!next.is_record()) return state.SkipWithError("stream ended");
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RouteOpenOrdersToTheStream)->UseRealTime();

// placeOrder called → the whole frame readable at the server.
void BM_PlaceOrderOnTheSocket(benchmark::State& state) {
    LoopbackTws tws;
    if (!tws.client_) return state.SkipWithError("no session");
    Order order;
    order.action = "BUY";
    order.total_quantity = Decimal::from_int(100);
    order.order_type = "LMT";
    order.lmt_price = 150.25;
    order.account = "DU111";
    const Contract aapl = stock_contract("AAPL");
    std::string frame_bytes = frame(encode_place_order(7, aapl, order).value());
    for (auto _ : state) {
        if (!tws.client_->place_order(7, aapl, order).ok()) return state.SkipWithError("send failed");
        tws.read_exact(frame_bytes.data(), frame_bytes.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceOrderOnTheSocket)->UseRealTime();

}  // namespace
