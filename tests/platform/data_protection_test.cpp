/*
 * Seals and opens secrets with a key file kept in a per-test folder, then checks the hash and
 * random helpers. The first DpapiProtect creates the key, and later calls use a cached copy until
 * SetProtectionKeyDir is called again. Failures are reported as an empty string.
 */
#include "platform/data_protection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/encoding.h"
#include "platform/crypto.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class DataProtection : public ::testing::Test {
protected:
    void SetUp() override { testing::SetProtectionKeyDir(dir_.File("keys")); }
    // Runs before dir_ is destroyed, so the process-wide setting stops naming the folder while it
    // still exists.
    void TearDown() override { testing::SetProtectionKeyDir(""); }
    test::TempDir dir_;
};

TEST_F(DataProtection, RoundTripWithPrivateKeyFile) {
    EXPECT_EQ(DpapiProtect(""), "");
    EXPECT_EQ(DpapiUnprotect(""), "");
    const std::string secret = "refresh-token \xED\x95\x9C";
    const std::string sealed = DpapiProtect(secret);
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(sealed.find("refresh"), std::string::npos);
    EXPECT_NE(DpapiProtect(secret), sealed);  // fresh nonce every time
    EXPECT_EQ(DpapiUnprotect(sealed), secret);

    struct stat st {};
    ASSERT_EQ(stat(dir_.File("keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(dir_.File("keys/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(DataProtection, TamperedTruncatedOrForeignBlobsFail) {
    const std::string sealed = DpapiProtect("password");
    // Damage is done to the decoded bytes and encoded again, so those cases get past Base64
    // decoding and fail on the content.
    std::string blob = Base64Decode(sealed);
    // "password" is itself valid Base64: its 8 characters decode to 6 bytes, fewer than the 20 of
    // the "too short" case.
    const struct {
        const char* what;
        std::string text;
    } kCases[] = {
        {"flipped byte", [&] { std::string b = blob; b[14] ^= 1; return Base64Encode(b); }()},
        {"flipped tag", [&] { std::string b = blob; b.back() ^= 1; return Base64Encode(b); }()},
        {"truncated", Base64Encode(blob.substr(0, blob.size() - 1))},
        {"too short", Base64Encode(blob.substr(0, 20))},
        {"not base64", "!!!"},
        {"plain text", "password"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DpapiUnprotect(c.text), "");
    }
    // Another user's key (another folder) cannot open it.
    testing::SetProtectionKeyDir(dir_.File("other"));
    EXPECT_EQ(DpapiUnprotect(sealed), "");
}

TEST_F(DataProtection, UntrustworthyKeyFileIsRefused) {
    // Creates the key file that the following steps alter.
    ASSERT_FALSE(DpapiProtect("x").empty());
    const std::string key = dir_.File("keys/secret.key");
    // The key bytes are unchanged; being readable by group and others is enough for refusal.
    ASSERT_EQ(chmod(key.c_str(), 0644), 0);
    testing::SetProtectionKeyDir(dir_.File("keys"));  // drop the cached key
    EXPECT_EQ(DpapiProtect("x"), "");
    // A link in place of the key is not followed, and no new key is made over it.
    ASSERT_EQ(unlink(key.c_str()), 0);
    ASSERT_EQ(symlink(dir_.File("elsewhere").c_str(), key.c_str()), 0);
    testing::SetProtectionKeyDir(dir_.File("keys"));
    EXPECT_EQ(DpapiProtect("x"), "");
    // The link dangles, so creating a key through it would have made this file.
    EXPECT_NE(access(dir_.File("elsewhere").c_str(), F_OK), 0);
}

TEST(Crypto, Sha256AndRandom) {
    EXPECT_EQ(Base64Encode(Sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(Sha256("").size(), 32u);
    EXPECT_EQ(RandomBytes(16).size(), 16u);
    // Two equal 16-byte draws have a chance of 1 in 2^128, so a match means the source is broken.
    EXPECT_NE(RandomBytes(16), RandomBytes(16));
}

}  // namespace
}  // namespace qv
