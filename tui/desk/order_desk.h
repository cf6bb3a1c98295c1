#pragma once
// The order desk: every broker request a key asks for runs here, on one
// worker thread per session, in the order the keys were pressed, so the
// loop thread never waits on the network. A key hands over a Command (what
// to send, decided from what the screen showed); the worker runs it
// (execute) and posts an Answer back, which the loop takes in with the
// broker's events.
//
// At most once: a command is taken off the line once, when the worker
// starts it, and never put back. Closing the desk (disconnect, quit) drops
// the commands not yet started and lets the one in flight finish or fail;
// the worker then disconnects the handle and ends. The adapters see one
// caller at a time, as before.
//
// All members are called on the loop thread; the worker shares only the
// line of commands (behind a mutex) and the sending end of the answers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/broker.h"
#include "core/channel.h"
#include "tui/desk/answer.h"
#include "tui/desk/command.h"

namespace tavrik::tui {

class OrderDesk {
public:
    // A command not yet answered, as the footer names it.
    struct Unanswered {
        uint64_t id = 0;
        std::string label;  // describe(command); empty for quiet ones
        Command command;    // as it was handed over (retargeted when its order was replaced)
    };

    OrderDesk();
    ~OrderDesk();  // closes; a request in flight finishes on its own
    OrderDesk(const OrderDesk&) = delete;
    OrderDesk& operator=(const OrderDesk&) = delete;

    // A session begins: a new worker for its handle (an open one is closed
    // first), trading on `account` (the session's current account, "" when
    // it names none). The worker refuses a trade decided on another account
    // than the one it trades on, which changes only by a switch it ran;
    // without an account given it checks none.
    void open(BrokerHandlePtr handle, std::optional<std::string> account = std::nullopt);
    bool is_open() const { return worker_ != nullptr; }
    // The handle of the open session's worker (null when closed).
    const BrokerHandle* handle() const { return handle_; }

    // The session ends: the commands not yet started are dropped, how many
    // is returned (their labels are in `dropped` when given). The one in
    // flight finishes or fails and its answer still comes; then the worker
    // calls the handle's disconnect and ends.
    size_t close(std::vector<std::string>* dropped = nullptr);
    // The same drop without closing: the session goes on (quitting drops
    // first, then waits for the one in flight, then disconnects).
    size_t drop_waiting(std::vector<std::string>* dropped = nullptr);

    // Puts a command in line; false (nothing queued) without an open
    // session. A quote subscription replaces one still waiting, and so does
    // a change of an order replace a change of the same order.
    bool submit(Command command);

    // The latest change of the order not answered yet (waiting or in
    // flight): the price a further + / - starts from.
    std::optional<OrderChange> pending_change(const std::string& account, const std::string& order_id) const;
    // The positions (by id) with a close not answered yet.
    std::set<std::string> pending_closes() const;

    // Answers that arrived, in order, without waiting. Each answered command
    // leaves unanswered().
    std::deque<Answer> take_answers();
    // Polls readable while answers wait (for the loop's wait).
    int ready_fd() { return answers_.ready_fd(); }

    // Commands not answered yet, oldest first: the first is in flight (or
    // next to go).
    const std::deque<Unanswered>& unanswered() const { return unanswered_; }
    // The first unanswered command with a label: what the footer says is
    // being sent, and how many labelled ones wait behind it.
    std::optional<std::string> sending() const;
    size_t waiting_behind() const;

    // The command the worker is running now, if any (its label).
    std::optional<std::string> in_flight() const;
    // Waits at most `limit` for the command in flight to end; true when
    // nothing is in flight any more. Only for quitting: the loop stops here.
    bool wait_in_flight(std::chrono::milliseconds limit) const;

private:
    struct Line;  // shared with the worker

    explicit OrderDesk(std::pair<Sender<Answer>, Receiver<Answer>> channel);
    static void work(const std::shared_ptr<Line>& line, const BrokerHandlePtr& handle, const Sender<Answer>& answers,
                     std::optional<std::string> account);
    void forget(uint64_t id);
    // A changed order went on under a new id: changes of it not answered
    // yet now name that id.
    void retarget(const std::string& account, const std::string& from, const std::string& to);

    std::shared_ptr<Line> worker_;  // the open session's line; null when closed
    const BrokerHandle* handle_ = nullptr;
    Sender<Answer> answer_tx_;
    Receiver<Answer> answers_;
    std::deque<Unanswered> unanswered_;
    // Lines closed with a command still in flight, kept to wait on at quit.
    std::vector<std::shared_ptr<Line>> closing_;
    uint64_t next_id_ = 1;
    uint64_t session_first_id_ = 1;  // commands numbered below it belong to an earlier session
};

}  // namespace tavrik::tui
