/*
 * Turns the platform's two descriptions of a short locate, the order record and the pushed update,
 * into one ShortLocateRequest. Each source has its own table of status words, and both go through
 * the same lookup. The caller passes in the current time as text, which stands in when the
 * platform gives no creation time.
 */
#include "core/dxtrade/short_locate_convert.h"

#include <array>
#include <chrono>
#include <utility>

namespace tavrik::dxtrade {

namespace {

using Word = std::pair<std::string_view, ShortLocateStatus>;
using S = ShortLocateStatus;

// States of order records. None of them maps to Declined; that status comes only from the update
// words below.
constexpr std::array kStateWords{
    Word{"PRICE_INQUIRED", S::Pending},        Word{"LOCATE_OFFER_RECEIVED", S::Quoted},
    Word{"LOCATE_OFFER_ACCEPTED", S::Accepted}, Word{"LOCATE_FILLED", S::Accepted},
    Word{"REJECTED", S::Failed},               Word{"EXPIRED", S::Expired},
};

constexpr std::array kUpdateWords{
    Word{"PENDING", S::Pending},   Word{"SUBMITTED", S::Pending},         Word{"PROCESSING", S::Pending},
    Word{"QUOTED", S::Quoted},     Word{"OFFER", S::Quoted},              Word{"AVAILABLE", S::Quoted},
    Word{"ACCEPTED", S::Accepted}, Word{"FILLED", S::Accepted},           Word{"CONFIRMED", S::Accepted},
    Word{"DECLINED", S::Declined}, Word{"REJECTED_BY_USER", S::Declined}, Word{"EXPIRED", S::Expired},
    Word{"TIMEOUT", S::Expired},   Word{"FAILED", S::Failed},             Word{"REJECTED", S::Failed},
    Word{"ERROR", S::Failed},
};

// Words must match exactly, case included: "FILLED" in the update table gives Accepted, "filled"
// falls through to Pending.
template <typename Table>
ShortLocateStatus lookup(const Table& table, std::string_view word) {
    for (const auto& [name, status] : table)
        if (name == word) return status;
    return S::Pending;  // a word the platform may add later: still waiting
}

}  // namespace

ShortLocateStatus locate_status_from_state(std::string_view state) { return lookup(kStateWords, state); }

ShortLocateStatus locate_status_from_update(std::optional<std::string_view> status) {
    return status ? lookup(kUpdateWords, *status) : S::Pending;
}

std::string now_iso() {
    using namespace std::chrono;
    // Uses the same conversion as the platform's own times, so both kinds of timestamp share one
    // format.
    return epoch_ms_to_iso(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

ShortLocateRequest locate_from_order(const ShortLocateOrderWire& wire, const std::string& now) {
    ShortLocateRequest r;
    r.id = std::to_string(wire.orderId);
    r.symbol = wire.symbol;
    r.destination = wire.provider;
    r.requestedQuantity = wire.requestedQuantity;
    // A time below 1 counts as not given.
    r.createdAt = wire.createdTime >= 1 ? epoch_ms_to_iso(wire.createdTime) : now;
    // No offered quantity means no offer yet, so `quote` stays unset whatever the price fields
    // hold.
    if (wire.offerQuantity >= 1) {
        ShortLocateQuote q;
        q.quantity = wire.offerQuantity;
        q.price = wire.offerPrice;
        q.total = wire.totalPrice;
        q.expiresAt = wire.expiresIn >= 1 ? epoch_ms_to_iso(wire.expiresIn) : "";
        r.quote = q;
    }
    r.status = locate_status_from_state(wire.state);
    return r;
}

std::optional<ShortLocateRequest> locate_from_update(const ShortLocateUpdateBody& body, const std::string& now) {
    // `id` wins when both are present. An update with neither cannot be tied to a request and
    // gives no result.
    const std::optional<std::string>& id = body.id ? body.id : body.requestId;
    if (!id) return std::nullopt;

    ShortLocateRequest r;
    r.id = *id;
    r.symbol = body.symbol.value_or("");
    r.destination = body.destination.value_or("");
    // Falls back from requestedQuantity to quantity and then to 0.
    r.requestedQuantity = body.requestedQuantity.value_or(body.quantity.value_or(0));
    // Any one of these three marks an offer; a total or an expiry time alone does not.
    if (body.availableQuantity || body.rate || body.ratePerShare) {
        ShortLocateQuote q;
        q.price = body.ratePerShare.value_or(body.rate.value_or(0.0));
        // Relies on requestedQuantity having been set above.
        q.quantity = body.availableQuantity.value_or(r.requestedQuantity);
        // Computed only when the platform sends no total: 200 shares at 0.05 give 10.0.
        q.total = body.totalCost.value_or(static_cast<double>(q.quantity) * q.price);
        // The ready-made text is preferred to the epoch time; with neither, expiresAt keeps its
        // default.
        if (body.expiresAt)
            q.expiresAt = *body.expiresAt;
        else if (body.expirationTime)
            q.expiresAt = epoch_ms_to_iso(*body.expirationTime);
        r.quote = q;
    }
    // Only an absent time falls back to `now`; unlike in the order record, a zero is converted as
    // it stands.
    r.createdAt = body.createdTime ? epoch_ms_to_iso(*body.createdTime) : now;
    // The view points into `body`, which outlives the lookup. An update without a status counts as
    // Pending.
    r.status = locate_status_from_update(body.status ? std::optional<std::string_view>(*body.status) : std::nullopt);
    return r;
}

}  // namespace tavrik::dxtrade
