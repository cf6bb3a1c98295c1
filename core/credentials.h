#pragma once
// The DXtrade login in the kernel key store: service "tavrik", entries
// "username" and "password".

#include <string>
#include <utility>

#include "core/result.h"

namespace tavrik {

struct Credentials {
    std::string username;
    std::string password;
};

Result<Credentials> load_credentials();
Status save_credentials(const std::string& username, const std::string& password);

}  // namespace tavrik
