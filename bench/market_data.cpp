// Quotes on IBKR: tickPrice messages from the bytes TWS sends to PriceUpdate
// events in the front-end's channel. Quotes arrive several times a second per
// symbol and in bursts after a reconnect, so this path must stay far above a
// million ticks per second on one core.
//
//   BM_TickPriceToEventChannel: one thread, one core: frames cut from 64 KiB
//     reads, decoded, turned into quote updates and sent into the event
//     channel, which is drained as the front-end drains it.
//   BM_TickPriceThroughTheSession: the same over a loopback socket with the
//     real session (reader thread, routing by request id) and the quote feed
//     pumping into the channel on the benchmark's thread.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/events.h"
#include "core/ibkr/quote_feed.h"
#include "core/ibkr/quote_mapping.h"
#include "core/ibkr/tws/client.h"
#include "core/ibkr/tws/field_writer.h"
#include "core/ibkr/tws/framing.h"
#include "core/ibkr/tws/incoming.h"

namespace {

using namespace tavrik;

std::string payload(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '\0';
    }
    return text;
}

// Bid, ask and last of one request, in turn, with moving prices.
std::string tick_stream(const std::string& req_id, int ticks) {
    static const char* const kTypes[] = {"1", "2", "4"};
    std::string bytes;
    for (int i = 0; i < ticks; ++i) {
        const std::string price = std::to_string(189 + i % 7) + "." + std::to_string(10 + i % 89);
        bytes += tws::frame(payload("1|6|" + req_id + "|" + kTypes[i % 3] + "|" + price + "|300|1|"));
    }
    return bytes;
}

std::int64_t drain(EventReceiver& receiver) {
    std::int64_t received = 0;
    std::optional<BrokerEvent> event;
    while (receiver.try_recv(event) == RecvStatus::Value) {
        benchmark::DoNotOptimize(event);
        event.reset();
        ++received;
    }
    return received;
}

void BM_TickPriceToEventChannel(benchmark::State& state) {
    const int batch = 3000;
    const std::string bytes = tick_stream("1073741824", batch);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    const std::string symbol = "AAPL";
    std::optional<int> data_type;
    std::int64_t events = 0;
    for (auto _ : state) {
        tws::FrameBuffer frames(tws::kMaxFrameBytes);
        for (std::size_t at = 0; at < bytes.size(); at += 65536) {
            frames.append(std::string_view(bytes).substr(at, 65536));
            for (auto frame = frames.next(); frame.ok() && *frame; frame = frames.next()) {
                auto message = tws::decode_message(**frame);
                if (!message.ok()) return state.SkipWithError("decode failed");
                auto* tick = std::get_if<tws::TickPrice>(&*message);
                if (!tick) return state.SkipWithError("not a tickPrice");
                auto quote = ibkr::quote_from_market_data(symbol, tws::MarketData(std::move(*tick)), data_type);
                if (quote) sender.send(events::PriceUpdate{std::move(*quote)});
            }
        }
        events += drain(receiver);
    }
    if (events != state.iterations() * batch) state.SkipWithError("events lost");
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TickPriceToEventChannel);

// A TWS on loopback: handshake, then it reads the quote request and writes
// ticks for its id on demand.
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
            write_all(tws::frame(payload("200|20250115 09:30:00 EST|")));
            std::string start;
            read_frame(start);  // startApi
            write_all(tws::frame(payload("15|1|DU111|")) + tws::frame(payload("9|1|1|")));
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
    // One whole frame's payload as '|'-text.
    bool read_frame(std::string& text) {
        unsigned char length[4];
        if (!read_exact(reinterpret_cast<char*>(length), 4)) return false;
        const std::size_t size = (std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                                 (std::size_t{length[2]} << 8) | length[3];
        text.resize(size);
        if (!read_exact(text.data(), size)) return false;
        for (char& c : text) {
            if (c == '\0') c = '|';
        }
        return true;
    }

    std::shared_ptr<tws::Client> client_;

private:
    int listen_ = -1;
    int peer_ = -1;
};

void BM_TickPriceThroughTheSession(benchmark::State& state) {
    LoopbackTws tws;
    if (!tws.client_) return state.SkipWithError("no session");
    ibkr::QuoteFeed feed(3);
    if (!feed.follow(*tws.client_, "AAPL").ok()) return state.SkipWithError("no quote request");
    std::string type_request;
    std::string data_request;
    tws.read_frame(type_request);  // reqMarketDataType
    tws.read_frame(data_request);  // reqMktData: 1|11|<id>|...
    const std::string req_id = data_request.substr(5, data_request.find('|', 5) - 5);

    const int batch = 3000;
    const std::string bytes = tick_stream(req_id, batch);
    auto [sender, receiver] = make_channel<BrokerEvent>();
    for (auto _ : state) {
        std::thread writer([&] { tws.write_all(bytes); });
        std::int64_t received = 0;
        while (received < batch) {
            if (!feed.pump(sender, std::chrono::seconds(5))) return state.SkipWithError("channel closed");
            received += drain(receiver);
        }
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TickPriceThroughTheSession)->UseRealTime();

}  // namespace
