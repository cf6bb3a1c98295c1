#pragma once
// Key-store tests run in a fresh, anonymous session key ring of their own and
// point the credential store at it, so they never read or overwrite a login
// that the user stored.

#include <keyutils.h>

#include <cstdlib>

namespace tavrik::testing {

// Joins the private key ring once per process. False when the kernel refused:
// the session key ring is then the user's own and must not be touched.
inline bool join_private_keyring() {
    static const bool joined = [] {
        if (keyctl_join_session_keyring(nullptr) < 0) return false;
        setenv("TAVRIK_KEYRING", "session", 1);
        return true;
    }();
    return joined;
}

// Empties the private key ring between tests.
inline bool clear_private_keyring() {
    return join_private_keyring() && keyctl_clear(KEY_SPEC_SESSION_KEYRING) == 0;
}

}  // namespace tavrik::testing
