#pragma once
// How the outcome of a trading request is worded for the trader: what was
// sent (the very quantity and price that went out) and the broker's answer,
// or the broker's reason for refusing it first, before any address or raw
// answer that the footer would cut off.

#include <optional>
#include <string>

#include "core/error.h"
#include "core/types.h"

namespace tavrik::tui {

// "Buy AAPL ×1 @ 189.20 — order 500006"; "… at market …" without a price.
// `order` is the broker's id of the new order; without one the sentence
// ends after what was sent.
std::string placed_text(const std::string& action, const std::string& symbol, const std::string& quantity,
                        const std::optional<std::string>& price, const std::string& order);

// "Refused: {reason} (HTTP 400)" for an error status whose answer gives a
// reason (its description, message or error member, or a short plain
// text); otherwise the error's own display text.
std::string refusal_text(const Error& error);

// The broker's rejection of an order it was asked to place, which the
// adapter words naming the order ("Order 500006 MSFT rejected: …", a
// BrokerError): said as it is, with no "Buy error:" before it.
bool names_rejected_order(const Error& error);

// "Order 500006 MSFT rejected: Insufficient funds": a rejected order named
// by its id (else its chain id) and symbol, with the broker's reason, or
// "no reason given".
std::string rejected_text(const Order& order);

// "Order 500006 MSFT filled ×40 of 100 @ 414.84" ("×100 @ 414.84" when all
// of it filled): a fill alert's words, the average price of what filled
// (at most 4 decimals).
std::string filled_text(const Order& order);

}  // namespace tavrik::tui
