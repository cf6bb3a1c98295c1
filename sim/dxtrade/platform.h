#pragma once
// The simulated DXtrade platform without its sockets: login sessions with
// their cookies and CSRF token, the REST endpoints, the push channels'
// messages. One mutex guards it; the server calls it from its I/O thread and
// tests may turn its knobs from theirs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/book/market.h"
#include "sim/dxtrade/http_message.h"
#include "sim/dxtrade/order_record.h"

namespace tavrik::sim {

struct PlatformOptions {
    std::string username = "demo";
    std::string password = "demo";
    bool refuse_switch = false;  // answer account switches with 403
    bool require_csrf = true;    // state-changing calls must echo the page's token
    // Told of every order pushed to a client; none: nothing is kept.
    std::shared_ptr<OrderRecord> record;
    // A slow platform, for clients that must not wait on a clock: a new
    // push channel starts without its positions, which the server pushes
    // this long after (zero: with the rest).
    std::chrono::milliseconds late_positions{0};
    // False: a switch is answered and its account's data pushed, but no
    // ACCOUNT_SWITCHED is sent.
    bool announce_switch = true;
};

// How the platform treats the next cancels, for tests of what a client does
// when a cancel does not simply go through.
enum class CancelHandling {
    Normal,          // cancelled at once, the change pushed
    NeverConfirmed,  // the request is taken, the order left as it is, nothing pushed
    FillsFirst,      // the request is taken, but the order fills whole at its limit first
    HalfFillsFirst,  // half the order fills at its limit, then the cancel goes through
};

// A message for one push channel, already framed.
struct Outgoing {
    uint64_t channel = 0;
    std::string frame;
};

class Platform {
public:
    using Clock = std::function<int64_t()>;

    Platform(std::shared_ptr<Market> market, PlatformOptions options, Clock clock);

    SimResponse handle(const SimRequest& request);

    // A WebSocket upgrade of the push channel. Accepted: the channel id and
    // the frames it starts with (tracking identifier, accounts, figures,
    // instruments, positions, orders, locate data). Refused: the answer.
    struct ChannelOpening {
        bool accepted = false;
        uint64_t channel = 0;
        std::vector<std::string> frames;
        SimResponse refusal;
    };
    ChannelOpening open_channel(const SimRequest& upgrade);
    void close_channel(uint64_t channel);
    // The positions a channel opened without (late_positions), queued for
    // it alone: its session's current account's as they are now.
    void push_late_positions(uint64_t channel);
    std::chrono::milliseconds late_positions() const { return options_.late_positions; }

    // One step of the market, with its pushes queued.
    void step_market();
    // Load on demand (see bursts.h), queued for every session with a push
    // channel: `count` quotes of the symbol it subscribed last, `per_frame`
    // messages to a frame; a day of `count` orders of its current account
    // in ORDERS messages of `per_message`.
    void push_quote_burst(int64_t count, int per_frame);
    void push_order_day(int64_t count, int per_message);
    // A message of the caller's own (a malformed one, say), queued for every
    // session with a push channel.
    void push_message(const std::string& message);

    // Pushes queued since the last call, in order.
    std::vector<Outgoing> take_outbox();

    void set_refuse_switch(bool refuse);
    void set_cancel_handling(CancelHandling handling);
    // Files orders under chain ids apart from their order ids (id + offset),
    // as a real platform does: the placement answer's orderId is then no
    // key to cancel by.
    void set_chain_offset(int64_t offset);
    // Answers every request to `path` with this status and body until cleared.
    void force_answer(const std::string& path, unsigned status, std::string body);
    void clear_forced_answers();

    std::shared_ptr<Market> market() const { return market_; }

private:
    struct Session {
        std::string id;
        std::string csrf;
        bool logged_in = false;
        std::string current_account;
        std::set<std::string> symbols;  // quotes this session watches
        std::string last_subscribed;    // the symbol a quote burst is for
        std::set<uint64_t> channels;
    };
    using Handler = SimResponse (Platform::*)(Session&, const SimRequest&);
    struct Route {
        const char* method;
        const char* path;
        Handler handler;
    };

    static const std::vector<Route>& routes();

    Session* session_of(const SimRequest& request);
    Session& new_session();
    std::string session_cookie(const Session& session) const;
    bool owns(const std::string& account_id) const;
    std::string account_param(const Session& session, const SimRequest& request, SimResponse& error) const;

    SimResponse login_page(const SimRequest& request);
    SimResponse login(const SimRequest& request);
    SimResponse switch_account(Session&, const SimRequest&);
    SimResponse precheck_order(Session&, const SimRequest&);
    SimResponse place_order(Session&, const SimRequest&);
    SimResponse cancel_order(Session&, const SimRequest&);
    SimResponse close_position(Session&, const SimRequest&);
    SimResponse order_history(Session&, const SimRequest&);
    SimResponse suggest(Session&, const SimRequest&);
    SimResponse instrument_info(Session&, const SimRequest&);
    SimResponse subscribe_instruments(Session&, const SimRequest&);
    SimResponse subscribe_market_data(Session&, const SimRequest&);
    SimResponse issue_locate(Session&, const SimRequest&);
    SimResponse accept_locate(Session&, const SimRequest&);
    SimResponse decline_locate(Session&, const SimRequest&);

    // Pushes: to one session's channels, or to the sessions a change concerns.
    void push(const Session& session, const std::string& message);
    void push_account_data(const Session& session, const std::string& account);
    void push_changes(Book& book);
    std::string orders_message(const Book& book, const std::string& account) const;
    std::string positions_message(const Book& book, const std::string& account) const;
    std::string metrics_message(const Book& book, const std::string& account) const;
    std::string locate_message(const Book& book, const SimLocate& locate) const;

    std::shared_ptr<Market> market_;
    PlatformOptions options_;
    Clock clock_;

    std::mutex mutex_;
    std::map<std::string, Session> sessions_;      // by session cookie
    std::map<uint64_t, std::string> channel_owner_;  // channel -> session id
    uint64_t next_channel_ = 1;
    int64_t next_day_order_id_ = 900000000;  // far above the book's own ids
    // The last quote burst built, sent again as it is when asked for again:
    // a repeated burst starts at once instead of after its formatting.
    struct BuiltBurst {
        std::string symbol;
        int64_t count = 0;
        int per_frame = 0;
        std::vector<std::string> frames;
    } last_burst_;
    std::map<std::string, std::pair<unsigned, std::string>> forced_;
    CancelHandling cancel_handling_ = CancelHandling::Normal;
    int64_t chain_offset_ = 0;
    std::map<std::string, int64_t> day_volume_;
    std::vector<Outgoing> outbox_;
};

// Every timestamp of the platform: milliseconds since the Unix epoch.
int64_t system_now_ms();

}  // namespace tavrik::sim
