#pragma once
// Whether the platform has told a new push channel everything the screen
// needs of the current account: after the account list it sends the
// account's figures, positions and orders, each in a message of its own.
// Once all three of the current account have come, the connect need not
// read on; what follows is applied by the read thread as it comes.

#include <optional>
#include <set>
#include <string>

#include "core/dxtrade/types.h"
#include "core/state.h"

namespace tavrik::dxtrade {

class InitialPicture {
public:
    // Notes the account a figures, positions or orders message is for;
    // other messages change nothing.
    void note(const DxTradeMessage& message);
    // True once figures, positions and orders of `current` have all come
    // (a message without an account is for the current one). Never true
    // without a current account: then nothing says what to wait for.
    bool complete_for(const std::optional<std::string>& current) const;
    // Which of the three of `current` have not come.
    Awaited missing_for(const std::string& current) const;

private:
    std::set<std::string> metrics_;
    std::set<std::string> positions_;
    std::set<std::string> orders_;
};

}  // namespace tavrik::dxtrade
