// Short locates of the paper book: a request gets an offer at the next
// market step (or is rejected when nothing can be borrowed), and the offer is
// accepted, declined or lapses.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/book/book.h"
#include "sim/book/positions.h"

namespace tavrik::sim {

namespace {

// Outcome has a non-explicit constructor from Refusal, so the methods below can return this result
// directly.
Refusal refuse(Refusal::Kind kind, std::string message) {
    return Refusal{kind, std::move(message)};
}

}  // namespace

// Called after each change of state, once the new fields are set. It appends without looking for
// duplicates, so a locate that changes twice before the list is emptied appears twice.
void Book::touch_locate(SimLocate& locate, int64_t now_ms) {
    (void)now_ms;
    changes_.locates.push_back(locate.id);
}

// Checks account, symbol and quantity in that order, and the first failure decides the refusal. A
// new locate starts as PriceInquired and carries no offer until step_locates reaches it.
Outcome<int64_t> Book::issue_locate(std::string_view account, std::string_view symbol, int64_t quantity,
                                    int64_t now_ms) {
    if (!find_account(account)) return refuse(Refusal::Kind::NotFound, fmt::format("Unknown account {}", account));
    const auto* l = listing(symbol);
    if (!l) return refuse(Refusal::Kind::NotFound, fmt::format("Unknown instrument {}", symbol));
    if (quantity <= 0) return refuse(Refusal::Kind::Invalid, "Quantity must be a positive number");
    SimLocate locate;
    // The id encodes the index: with three locates stored, the next gets kFirstLocateId + 3 and
    // sits at index 3. Accept and decline rely on this, so entries must not be erased or
    // reordered.
    locate.id = kFirstLocateId + static_cast<int64_t>(locates_.size());
    locate.account = std::string(account);
    // Taken from the listing rather than the caller's text, since step_locates looks this symbol
    // up again and uses the result without a null check.
    locate.symbol = l->instr.symbol;
    const auto& providers = setup_.locate_providers;
    // Providers rotate by id: with two of them, even ids get the first and odd ids the second. The
    // guard avoids a modulo by zero and leaves the provider blank.
    if (!providers.empty()) locate.provider = providers[static_cast<size_t>(locate.id) % providers.size()];
    locate.requested = quantity;
    locate.created_ms = now_ms;
    locates_.push_back(locate);
    touch_locate(locates_.back(), now_ms);
    return locate.id;
}

Outcome<int64_t> Book::accept_locate(std::string_view account, int64_t id, int64_t now_ms) {
    const auto* found = find_locate(id);
    // Another account's locate gets the same answer as an id that does not exist.
    if (!found || found->account != account)
        return refuse(Refusal::Kind::NotFound, fmt::format("Unknown locate {}", id));
    auto& locate = locates_[static_cast<size_t>(id - kFirstLocateId)];
    // The deadline may have passed since the last step, so it is checked here too. With expires_ms
    // at 40000, accepting at 39999 works; at 40000 the locate turns Expired, and stays so although
    // the call is refused.
    if (locate.state == LocateState::OfferReceived && now_ms >= locate.expires_ms) {
        locate.state = LocateState::Expired;
        touch_locate(locate, now_ms);
    }
    if (locate.state != LocateState::OfferReceived)
        return refuse(Refusal::Kind::Conflict, fmt::format("Locate {} has no open offer", id));
    // Acceptance does not fill the locate yet; the next step_locates does.
    locate.state = LocateState::OfferAccepted;
    touch_locate(locate, now_ms);
    return locate.id;
}

Outcome<int64_t> Book::decline_locate(std::string_view account, int64_t id, int64_t now_ms) {
    const auto* found = find_locate(id);
    if (!found || found->account != account)
        return refuse(Refusal::Kind::NotFound, fmt::format("Unknown locate {}", id));
    auto& locate = locates_[static_cast<size_t>(id - kFirstLocateId)];
    // A request can also be declined before its offer arrives; step_locates then passes over it.
    if (locate.state != LocateState::OfferReceived && locate.state != LocateState::PriceInquired)
        return refuse(Refusal::Kind::Conflict, fmt::format("Locate {} has no open offer", id));
    locate.state = LocateState::Declined;
    touch_locate(locate, now_ms);
    return locate.id;
}

// Moves a locate by at most one state per call, so an accepted offer is filled in a later step
// than the one that made it. Filled, Declined, Expired and Rejected are final.
void Book::step_locates(int64_t now_ms) {
    for (auto& locate : locates_) {
        switch (locate.state) {
            case LocateState::PriceInquired: {
                const auto* l = listing(locate.symbol);
                if (!l->instr.borrowable) {
                    locate.state = LocateState::Rejected;
                    locate.reject_reason = "No shares available to borrow";
                } else {
                    // For a mid of 189.50 the fee is round(379) / 10000 = 0.0379 per share. Below
                    // 0.25 the rounding gives zero, so the floor of 0.0001 applies.
                    const double mid = static_cast<double>(l->walk.mid_ticks()) / static_cast<double>(l->scale);
                    // The fee per share is about two basis points of the price.
                    locate.offer_price = std::max(0.0001, std::round(mid * 2.0) / 10000.0);
                    locate.offer_quantity = locate.requested;
                    locate.total_price = round_money(static_cast<double>(locate.offer_quantity) * locate.offer_price);
                    // The offer's lifetime counts from this step, not from the request.
                    locate.expires_ms = now_ms + setup_.locate_offer_ttl_ms;
                    locate.state = LocateState::OfferReceived;
                }
                touch_locate(locate, now_ms);
                break;
            }
            case LocateState::OfferReceived:
                if (now_ms >= locate.expires_ms) {
                    locate.state = LocateState::Expired;
                    touch_locate(locate, now_ms);
                }
                break;
            case LocateState::OfferAccepted:
                // expires_ms no longer matters once the offer is accepted.
                locate.state = LocateState::Filled;
                locate.filled = locate.offer_quantity;
                touch_locate(locate, now_ms);
                break;
            default:
                break;
        }
    }
}

}  // namespace tavrik::sim
