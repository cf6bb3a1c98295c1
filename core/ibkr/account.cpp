/*
 * Turns a bare TWS account code into an Account, with the paper flag derived from the code's
 * prefix alone.
 */
#include "core/ibkr/account.h"

namespace tavrik::ibkr {

bool is_paper_account_id(const std::string& id) { return id.starts_with(PAPER_ACCOUNT_PREFIX); }

Account account_from_ibkr(const std::string& id) {
    Account account;
    account.id = id;
    account.accountCode = id;
    account.currency = DEFAULT_ACCOUNT_CURRENCY;
    account.paperMoney = is_paper_account_id(id);
    return account;
}

}  // namespace tavrik::ibkr
