#pragma once
// A fresh HOME for one test: a private temporary directory set as $HOME while
// the object lives, the old value restored and the directory removed after.
// The XDG base directories are unset meanwhile, so every per-user path is
// under this HOME whatever the developer's session sets.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tavrik::testing {

class TempHome {
public:
    TempHome() {
        if (const char* old = std::getenv("HOME")) old_home_ = old;
        setenv("HOME", dir_.path().c_str(), 1);
    }
    ~TempHome() {
        if (old_home_) setenv("HOME", old_home_->c_str(), 1);
        else unsetenv("HOME");
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> old_home_;
    ScopedEnv no_config_home_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv no_data_home_{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv no_state_home_{"XDG_STATE_HOME", std::nullopt};
};

}  // namespace tavrik::testing
