#pragma once
// IBKR accounts: TWS names an account by its code only; the "DU" prefix marks
// a paper (simulated) account.

#include <string>

#include "core/types.h"

namespace tavrik::ibkr {

inline constexpr const char* PAPER_ACCOUNT_PREFIX = "DU";
inline constexpr const char* DEFAULT_ACCOUNT_CURRENCY = "USD";

// Case-sensitive: "du123" is not a paper account.
bool is_paper_account_id(const std::string& id);

// id and accountCode = the id, currency USD, paperMoney always present.
Account account_from_ibkr(const std::string& id);

}  // namespace tavrik::ibkr
