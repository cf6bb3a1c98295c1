// The DXtrade login in the kernel key store, in a private session key ring.

#include <gtest/gtest.h>
#include <keyutils.h>

#include <string>

#include "core/credentials.h"
#include "tests/support/private_keyring.h"

namespace tavrik {
namespace {

// Saves and loads a login through a session key ring that is emptied before each test, so no key
// passes from one test to the next. Tests either go through save_credentials or plant keys with
// store_raw, and load_credentials has to find both under the same descriptions.
class CredentialStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(::tavrik::testing::clear_private_keyring()) << "no private key ring"; }

    // A key written as another tool would: no version byte in front.
    static void store_raw(const char* entry, const std::string& payload) {
        // The kernel finds a key by its type and description, so this must match what
        // load_credentials looks for, for example `tavrik:username`.
        const std::string description = std::string("tavrik:") + entry;
        ASSERT_GE(add_key("user", description.c_str(), payload.data(), payload.size(), KEY_SPEC_SESSION_KEYRING), 0);
    }

    // Reading a key ring without a buffer returns the size of its content in bytes. The content is
    // one serial number per key, so two keys of four bytes each give 8 / 4 = 2.
    static long keys_in_ring() { return keyctl_read(KEY_SPEC_SESSION_KEYRING, nullptr, 0) / sizeof(key_serial_t); }
};

// Both entries are missing here, and the message names the username because it is looked up first.
TEST_F(CredentialStore, NothingStoredNamesTheMissingUsername) {
    const auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to load username from keyring: No matching entry found in secure storage");
}

TEST_F(CredentialStore, UsernameWithoutPasswordNamesThePassword) {
    store_raw("username", "alice");
    const auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to load password from keyring: No matching entry found in secure storage");
}

TEST_F(CredentialStore, SavesReplaceAndLoadBack) {
    // The cases cover empty fields, text beyond ASCII, quotes and line breaks, and a long secret
    // of 4000 bytes.
    const std::pair<std::string, std::string> logins[] = {
        {"alice", "s3cret"},
        {"", ""},  // the editor saves empty fields too
        {"\xc3\xbcser", "pa ss \"quoted\" \\ \n end"},
        {"vera", "v"},  // a leading letter v is part of the secret
        {"bob", std::string(4000, 'x')},
    };
    for (const auto& [username, password] : logins) {
        SCOPED_TRACE(username);
        ASSERT_TRUE(save_credentials(username, password));
        const auto loaded = load_credentials();
        ASSERT_TRUE(loaded) << loaded.error().display();
        EXPECT_EQ(loaded->username, username);
        EXPECT_EQ(loaded->password, password);
        EXPECT_EQ(keys_in_ring(), 2);  // replaced, not added beside the old ones
    }
}

// The name starts with a v on purpose: a payload without the version byte must not lose its first
// letter.
TEST_F(CredentialStore, PayloadsWrittenByOtherToolsAreReadAsTheyAre) {
    store_raw("username", "vanessa");
    store_raw("password", "hunter2");
    const auto loaded = load_credentials();
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->username, "vanessa");
    EXPECT_EQ(loaded->password, "hunter2");
}

TEST_F(CredentialStore, SecretThatIsNotTextIsAnError) {
    store_raw("username", "alice");
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is an opening bracket and no continuation
    // byte.
    store_raw("password", "\xc3\x28");
    const auto loaded = load_credentials();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text().rfind("Failed to load password from keyring: ", 0), 0u)
        << loaded.error().text();
}

}  // namespace
}  // namespace tavrik
