#include "core/credentials.h"

#include <keyutils.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "core/utf8.h"

namespace tavrik {

namespace {

constexpr const char* kService = "tavrik";
constexpr const char* kMissingEntry = "No matching entry found in secure storage";

// The kernel refuses an empty payload, yet an empty user name or password must
// save and load back as empty. Every secret is therefore stored behind one
// version byte. 0xFF never begins UTF-8 text, so a payload written by hand
// (keyctl add user tavrik:password … @u) is told apart and read as it is.
constexpr char kVersionByte = '\xff';

// Which kernel key ring holds the login.
//
// By default the user's persistent key ring: it outlives the login session, so
// a later login reads back what an earlier run stored (the kernel drops it
// after some days without use). Kernels built without persistent key rings
// make us fall back to the user key ring, which lives as long as any process
// of the user does.
//
// TAVRIK_KEYRING=session selects the session key ring instead. The tests and
// the demo run inside a private session key ring (keyctl session -), so they
// never read or overwrite a user's stored login.
key_serial_t login_keyring() {
    const char* choice = std::getenv("TAVRIK_KEYRING");
    if (choice != nullptr && std::string_view(choice) == "session") return KEY_SPEC_SESSION_KEYRING;
    // Links the persistent ring into our process ring (so we possess its keys)
    // and returns its id.
    const long persistent = keyctl_get_persistent(getuid(), KEY_SPEC_PROCESS_KEYRING);
    if (persistent >= 0) return static_cast<key_serial_t>(persistent);
    return KEY_SPEC_USER_KEYRING;
}

std::string system_text(int error_number) { return fmt::format("key store failure: {}", std::strerror(error_number)); }

// One secret of the service: a "user" key described "tavrik:<entry>".
class Entry {
public:
    explicit Entry(std::string_view name) : description_(fmt::format("{}:{}", kService, name)) {}

    Result<std::string> read() const {
        const long key = keyctl_search(login_keyring(), "user", description_.c_str(), 0);
        if (key < 0) {
            const int error_number = errno;
            if (error_number == ENOKEY || error_number == EKEYEXPIRED || error_number == EKEYREVOKED)
                return Error::config(kMissingEntry);
            return Error::config(system_text(error_number));
        }
        void* raw = nullptr;
        const long length = keyctl_read_alloc(static_cast<key_serial_t>(key), &raw);
        if (length < 0) return Error::config(system_text(errno));
        const std::unique_ptr<void, decltype(&std::free)> owned(raw, &std::free);

        std::string secret(static_cast<const char*>(raw), static_cast<size_t>(length));
        if (!secret.empty() && secret.front() == kVersionByte) secret.erase(0, 1);
        if (!is_valid_utf8(secret)) return Error::config("stored secret is not valid UTF-8 text");
        return secret;
    }

    // add_key replaces a key of the same type and description in the same ring.
    Status write(const std::string& secret) const {
        const std::string payload = kVersionByte + secret;
        if (add_key("user", description_.c_str(), payload.data(), payload.size(), login_keyring()) < 0)
            return Error::config(system_text(errno));
        return {};
    }

private:
    std::string description_;
};

}  // namespace

Result<Credentials> load_credentials() {
    auto username = Entry("username").read();
    if (!username) return Error::config("Failed to load username from keyring: " + username.error().text());
    auto password = Entry("password").read();
    if (!password) return Error::config("Failed to load password from keyring: " + password.error().text());
    return Credentials{std::move(username).value(), std::move(password).value()};
}

Status save_credentials(const std::string& username, const std::string& password) {
    if (auto saved = Entry("username").write(username); !saved)
        return Error::config("Failed to save username to keyring: " + saved.error().text());
    if (auto saved = Entry("password").write(password); !saved)
        return Error::config("Failed to save password to keyring: " + saved.error().text());
    return {};
}

}  // namespace tavrik
