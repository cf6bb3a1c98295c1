#include "tui/desk/order_desk.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "tui/debug_log.h"
#include "tui/desk/execute.h"

namespace tavrik::tui {

struct OrderDesk::Line {
    struct Job {
        uint64_t id = 0;
        Command command;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queued;
    std::optional<Job> running;  // taken off `queued`, being sent
    bool closed = false;         // no more commands; the worker ends when idle
};

namespace {

Answer run_one(BrokerHandle& handle, const Command& command) {
    try {
        return execute(handle, command);
    } catch (const std::exception& e) {
        // An adapter must not throw; if one does, the trader still hears of it.
        Answer answer;
        answer.command = command;
        answer.accepted = false;
        answer.text = describe(command) + " failed: " + e.what();
        return answer;
    }
}

Answer refused(const Command& command, std::string why) {
    Answer answer;
    answer.command = command;
    answer.accepted = false;
    answer.text = std::move(why);
    debug_log("not sent: {}: {}", describe(command), answer.text);
    return answer;
}

// Only the last wish counts: a newer quote subscription replaces a waiting
// one, a newer change of an order a waiting change of the same order, a
// newer wish of the panes' streams a waiting one, a newer symbol search a
// waiting search.
bool replaces(const Command& newer, const Command& waiting) {
    if (std::holds_alternative<SubscribeQuotes>(newer)) return std::holds_alternative<SubscribeQuotes>(waiting);
    if (std::holds_alternative<FollowMarket>(newer)) return std::holds_alternative<FollowMarket>(waiting);
    if (std::holds_alternative<SearchSymbols>(newer)) return std::holds_alternative<SearchSymbols>(waiting);
    const auto* change = std::get_if<ModifyOrder>(&newer);
    const auto* old = std::get_if<ModifyOrder>(&waiting);
    return change && old && same_order(change->change, old->change);
}

// The order a change or a cancel acts on (null for other commands).
std::string* target_order(Command& command, std::string& account) {
    if (auto* change = std::get_if<ModifyOrder>(&command)) {
        account = change->change.account_id;
        return &change->change.order_id;
    }
    if (auto* cancel = std::get_if<CancelOrder>(&command)) {
        account = cancel->account_id;
        return &cancel->order_id;
    }
    return nullptr;
}

bool acts_on(const Command& command, const std::string& account, const std::string& order_id) {
    std::string on;
    const std::string* id = target_order(const_cast<Command&>(command), on);
    return id && on == account && *id == order_id;
}

// Changes and cancels of an order that was cancelled and replaced follow it
// to its new id: the trader's x or + was meant for the order that works.
void follow_replacement(Command& command, const std::string& account, const std::string& from,
                        const std::string& to) {
    std::string on;
    std::string* id = target_order(command, on);
    if (id && on == account && *id == from) *id = to;
}

}  // namespace

OrderDesk::OrderDesk() : OrderDesk(make_channel<Answer>()) {}

OrderDesk::OrderDesk(std::pair<Sender<Answer>, Receiver<Answer>> channel)
    : answer_tx_(std::move(channel.first)), answers_(std::move(channel.second)) {}

OrderDesk::~OrderDesk() { close(); }

void OrderDesk::open(BrokerHandlePtr handle, std::optional<std::string> account) {
    close();
    if (!handle) return;
    worker_ = std::make_shared<Line>();
    handle_ = handle.get();
    session_first_id_ = next_id_;
    // The worker holds only what it shares: the line, the handle and a
    // sending end of the answers; it ends on its own after close().
    std::thread([line = worker_, handle = std::move(handle), answers = answer_tx_, account = std::move(account)] {
        work(line, handle, answers, account);
    }).detach();
}

size_t OrderDesk::drop_waiting(std::vector<std::string>* dropped) {
    if (!worker_) return 0;
    std::deque<Line::Job> unstarted;
    {
        std::lock_guard lock(worker_->mutex);
        unstarted.swap(worker_->queued);
    }
    size_t count = 0;
    for (const Line::Job& job : unstarted) {
        forget(job.id);
        const std::string label = describe(job.command);
        if (label.empty()) continue;  // a quote subscription is no request the trader made
        ++count;
        if (dropped) dropped->push_back(label);
    }
    return count;
}

size_t OrderDesk::close(std::vector<std::string>* dropped) {
    if (!worker_) return 0;
    const size_t count = drop_waiting(dropped);
    bool busy = false;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->closed = true;
        busy = worker_->running.has_value();
    }
    worker_->changed.notify_all();
    // Lines still sending are kept to wait on at quit; finished ones go.
    std::erase_if(closing_, [](const std::shared_ptr<Line>& line) {
        std::lock_guard lock(line->mutex);
        return !line->running.has_value();
    });
    if (busy) closing_.push_back(worker_);
    worker_.reset();
    handle_ = nullptr;
    return count;
}

bool OrderDesk::submit(Command command) {
    if (!worker_) return false;
    const uint64_t id = next_id_++;
    std::vector<uint64_t> superseded;
    {
        std::lock_guard lock(worker_->mutex);
        auto& queued = worker_->queued;
        for (auto it = queued.begin(); it != queued.end();) {
            if (replaces(command, it->command)) {
                superseded.push_back(it->id);
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
        unanswered_.push_back({id, describe(command), command});
        worker_->queued.push_back({id, std::move(command)});
    }
    worker_->changed.notify_all();
    for (uint64_t gone : superseded) forget(gone);
    return true;
}

std::deque<Answer> OrderDesk::take_answers() {
    std::deque<Answer> answers;
    (void)answers_.try_recv_all(answers);
    for (Answer& answer : answers) {
        forget(answer.id);
        if (const auto* change = std::get_if<ModifyOrder>(&answer.command); change && answer.replaced_by) {
            retarget(change->change.account_id, change->change.order_id, *answer.replaced_by);
        }
        answer.current_session = worker_ && answer.id >= session_first_id_;
    }
    return answers;
}

void OrderDesk::forget(uint64_t id) {
    const auto it = std::find_if(unanswered_.begin(), unanswered_.end(), [&](const Unanswered& u) { return u.id == id; });
    if (it != unanswered_.end()) unanswered_.erase(it);
}

void OrderDesk::retarget(const std::string& account, const std::string& from, const std::string& to) {
    for (Unanswered& u : unanswered_) {
        follow_replacement(u.command, account, from, to);
        u.label = describe(u.command);
    }
}

std::optional<OrderChange> OrderDesk::pending_change(const std::string& account, const std::string& order_id) const {
    for (auto it = unanswered_.rbegin(); it != unanswered_.rend(); ++it) {
        const auto* change = std::get_if<ModifyOrder>(&it->command);
        if (change && change->change.account_id == account && change->change.order_id == order_id) {
            return change->change;
        }
    }
    return std::nullopt;
}

std::set<std::string> OrderDesk::pending_closes() const {
    std::set<std::string> ids;
    for (const Unanswered& u : unanswered_) {
        if (const auto* close = std::get_if<ClosePosition>(&u.command)) ids.insert(close->position_id);
    }
    return ids;
}

std::optional<std::string> OrderDesk::sending() const {
    for (const Unanswered& u : unanswered_) {
        if (!u.label.empty()) return u.label;
    }
    return std::nullopt;
}

size_t OrderDesk::waiting_behind() const {
    const size_t labelled = size_t(std::count_if(unanswered_.begin(), unanswered_.end(),
                                                 [](const Unanswered& u) { return !u.label.empty(); }));
    return labelled > 0 ? labelled - 1 : 0;
}

std::optional<std::string> OrderDesk::in_flight() const {
    auto running = [](const std::shared_ptr<Line>& line) -> std::optional<std::string> {
        std::lock_guard lock(line->mutex);
        if (!line->running) return std::nullopt;
        return describe(line->running->command);
    };
    if (worker_) {
        if (auto label = running(worker_)) return label;
    }
    for (const auto& line : closing_) {
        if (auto label = running(line)) return label;
    }
    return std::nullopt;
}

bool OrderDesk::wait_in_flight(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto idle = [&](const std::shared_ptr<Line>& line) {
        std::unique_lock lock(line->mutex);
        return line->changed.wait_until(lock, deadline, [&] { return !line->running.has_value(); });
    };
    bool all_idle = true;
    if (worker_) all_idle = idle(worker_) && all_idle;
    for (const auto& line : closing_) all_idle = idle(line) && all_idle;
    return all_idle;
}

void OrderDesk::work(const std::shared_ptr<Line>& line, const BrokerHandlePtr& handle, const Sender<Answer>& answers,
                     std::optional<std::string> account) {
    // Orders (account, id) replaced by one the broker did not name in time.
    std::vector<std::pair<std::string, std::string>> unnamed_successors;
    // Orders (account, id) this session replaced, and the id each goes on
    // under: a change or cancel of one, however it reached the line (a
    // panic pressed as the replacement was placed), acts on the successor.
    std::map<std::pair<std::string, std::string>, std::string> successors;
    for (;;) {
        Command command;
        uint64_t id = 0;
        {
            std::unique_lock lock(line->mutex);
            line->changed.wait(lock, [&] { return !line->queued.empty() || line->closed; });
            if (line->queued.empty()) break;  // closed, and nothing left to send
            // Taken off the line for good: whatever happens next, it is not sent again.
            line->running = std::move(line->queued.front());
            line->queued.pop_front();
            command = line->running->command;
            id = line->running->id;
        }
        std::string on;
        if (std::string* target = target_order(command, on)) {
            for (size_t hops = 0; hops <= successors.size(); ++hops) {
                const auto next = successors.find({on, *target});
                if (next == successors.end()) break;
                *target = next->second;
            }
        }
        // A trade decided on an account the session no longer trades on is
        // not sent: aimed at the new account it would be another trade.
        std::optional<std::string> stale = account ? account_changed(command, *account) : std::nullopt;
        // Nor is a change or cancel of an order replaced by one the broker
        // has not named yet: its old id is cancelled, a guessed one is not it.
        for (const auto& [on, order_id] : unnamed_successors) {
            if (!stale && acts_on(command, on, order_id)) {
                stale = fmt::format("Not sent: order {} was replaced and its new order is not reported yet — "
                                    "select it and press again",
                                    order_id);
            }
        }
        Answer answer = stale ? refused(command, *stale) : run_one(*handle, command);
        answer.id = id;
        if (const auto* to = std::get_if<SwitchAccount>(&command); to && answer.accepted && account) {
            account = to->account_id;
        }
        // A change or cancel waiting for the order just replaced now acts on
        // its successor (retargeted before the loop hears of the replacement).
        if (const auto* change = std::get_if<ModifyOrder>(&command); change && answer.replaced_by) {
            successors[{change->change.account_id, change->change.order_id}] = *answer.replaced_by;
            std::lock_guard lock(line->mutex);
            for (Line::Job& job : line->queued) {
                follow_replacement(job.command, change->change.account_id, change->change.order_id,
                                   *answer.replaced_by);
            }
        }
        if (const auto* change = std::get_if<ModifyOrder>(&command); change && answer.successor_unknown) {
            unnamed_successors.emplace_back(change->change.account_id, change->change.order_id);
        }
        answers.send(std::move(answer));  // a desk gone no longer listens; the request was still made
        {
            std::lock_guard lock(line->mutex);
            line->running.reset();
        }
        line->changed.notify_all();
    }
    debug_log("order desk closed: disconnecting");
    handle->disconnect();
}

}  // namespace tavrik::tui
