#include "core/ibkr/handle.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/debug.h"
#include "core/ibkr/account.h"

namespace tavrik::ibkr {

IbkrHandle::IbkrHandle(std::shared_ptr<tws::Client> client, std::string account_id,
                       std::vector<std::string> managed_accounts, bool allow_live, Timings timings,
                       std::int32_t market_data_type, std::int32_t market_data_lines)
    : client_(std::move(client)),
      account_id_(std::move(account_id)),
      managed_accounts_(std::move(managed_accounts)),
      allow_live_(allow_live),
      timings_(timings),
      quotes_(market_data_type, size_t(std::max(market_data_lines, 1))),
      tape_book_(timings.tape_pacing) {}

Result<std::shared_ptr<tws::Client>> IbkrHandle::client() const {
    std::lock_guard lock(client_mutex_);
    if (!client_) return Error::broker("IBKR client disconnected");
    return client_;
}

std::string IbkrHandle::account_id() const {
    std::shared_lock lock(account_mutex_);
    return account_id_;
}

Status IbkrHandle::switch_account(const std::string& account_id) {
    // The screen can only show an account from the login's list; switching
    // to any other would route orders to an account the trader cannot see.
    if (std::find(managed_accounts_.begin(), managed_accounts_.end(), account_id) == managed_accounts_.end()) {
        return Error::broker(fmt::format("Account {} is not managed by this TWS login", account_id));
    }
    const Account account = account_from_ibkr(account_id);
    if (!allow_live_ && !account.is_paper()) return Error::live_account_guard(account.id, account.paperMoney);

    // The event goes out first: whatever the stream threads still send for
    // the old account after it is dropped by the state as not current, while
    // everything labelled with the new account arrives after the switch.
    send_event(events::AccountSwitched{account_id});
    {
        std::unique_lock lock(account_mutex_);
        account_id_ = account_id;
    }
    debug_line("[ibkr] switched to account {}", account_id);
    return {};
}

void IbkrHandle::disconnect() {
    always_line("[ibkr] disconnect: setting shutdown flag");
    shutdown_->store(true);
    // The quote request is cancelled at TWS while the session is still open.
    quotes_.stop();
    tape_book_.stop();
    std::shared_ptr<tws::Client> client;
    {
        std::lock_guard lock(client_mutex_);
        client = std::move(client_);
        client_.reset();
    }
    if (client) {
        // Closing outright ends a download a stream thread may be reading,
        // instead of leaving the session open until that thread lets go.
        client->disconnect();
        client.reset();
        always_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
    } else {
        always_line("[ibkr] disconnect: client already gone");
    }
}

Status IbkrHandle::follow_tape(const std::string& symbol) {
    tape_book_.follow_tape(symbol);
    return {};
}

Status IbkrHandle::follow_book(const std::string& symbol) {
    tape_book_.follow_book(symbol);
    return {};
}

void IbkrHandle::attach_stream(EventSender sender, int threads) {
    std::lock_guard lock(events_mutex_);
    events_.emplace(std::move(sender));
    stream_threads_ = threads;
    if (stream_threads_ <= 0) events_.reset();
}

void IbkrHandle::stream_thread_ended() {
    std::optional<EventSender> last;
    {
        std::lock_guard lock(events_mutex_);
        if (stream_threads_ > 0) --stream_threads_;
        if (stream_threads_ > 0) return;
        last.swap(events_);
    }
    // `last` is released here, outside the lock.
}

bool IbkrHandle::send_event(BrokerEvent event) {
    std::lock_guard lock(events_mutex_);
    return events_ && events_->send(std::move(event));
}

}  // namespace tavrik::ibkr
