// Protected values: the "enc:" form, the hooks and their failures, the
// decrypted-value cache, and the re-protection of plain secrets at open,
// checked on the bytes of the real database files.
#include "foundation/protected_value.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/db.h"
#include "foundation/encoding.h"
#include "platform/data_protection.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Reversible stand-ins that count their calls and can be told to fail.
struct FakeHooks {
    int protects = 0;
    int unprotects = 0;
    bool fail = false;
    void Install() {
        ProtectHook = [this](const std::string& plain) {
            ++protects;
            return fail ? std::string() : Base64Encode(std::string(plain.rbegin(), plain.rend()));
        };
        UnprotectHook = [this](const std::string& sealed) {
            ++unprotects;
            if (fail) return std::string();
            std::string plain = Base64Decode(sealed);
            return std::string(plain.rbegin(), plain.rend());
        };
    }
};

class ProtectedValue : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        ClearDecryptedValueCache();
    }
};

TEST_F(ProtectedValue, WithoutHooksValuesStayPlain) {
    EXPECT_EQ(ProtectStoredValue("secret"), "secret");
    EXPECT_EQ(ProtectStoredValue(""), "");
    EXPECT_EQ(UnprotectStoredValue("plain"), "plain");
    EXPECT_EQ(UnprotectStoredValue("enc:abc"), "");
    EXPECT_EQ(TryUnprotectStoredValue("enc:abc"), std::nullopt);
    EXPECT_EQ(TryUnprotectStoredValue("ENC:abc"), "ENC:abc");  // the prefix is case-sensitive
    EXPECT_TRUE(IsProtectedValue("enc:"));
    EXPECT_FALSE(IsProtectedValue("enc"));
}

TEST_F(ProtectedValue, RoundTripAndFailures) {
    FakeHooks hooks;
    hooks.Install();
    const std::string stored = ProtectStoredValue("hunter2");
    EXPECT_EQ(stored, "enc:" + Base64Encode("2retnuh"));
    EXPECT_EQ(UnprotectStoredValue(stored), "hunter2");
    EXPECT_EQ(ProtectStoredValue(""), "");
    EXPECT_EQ(hooks.protects, 1);  // an empty value never reaches the hook

    // With protection on, a secret that cannot be protected is refused.
    hooks.fail = true;
    try {
        ProtectStoredValue("hunter2");
        ADD_FAILURE() << "stored in plain text";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "cannot protect a secret value");
    }

    // A failed decryption says so, and is not remembered.
    const std::string other = "enc:" + Base64Encode("terces");
    EXPECT_EQ(TryUnprotectStoredValue(other), std::nullopt);
    EXPECT_EQ(UnprotectStoredValue(other), "");
    hooks.fail = false;
    EXPECT_EQ(TryUnprotectStoredValue(other), "secret");
}

TEST_F(ProtectedValue, CacheHoldsAtMost513) {
    FakeHooks hooks;
    hooks.Install();
    auto stored = [](int i) { return "enc:" + Base64Encode(std::to_string(i)); };
    for (int i = 0; i < 513; ++i) UnprotectStoredValue(stored(i));
    EXPECT_EQ(hooks.unprotects, 513);
    UnprotectStoredValue(stored(0));
    EXPECT_EQ(hooks.unprotects, 513);  // cached

    UnprotectStoredValue(stored(513));  // 513 held: emptied, then added
    EXPECT_EQ(hooks.unprotects, 514);
    UnprotectStoredValue(stored(513));
    UnprotectStoredValue(stored(0));
    EXPECT_EQ(hooks.unprotects, 515);  // 513 stayed, 0 was dropped

    ClearDecryptedValueCache();
    UnprotectStoredValue(stored(513));
    EXPECT_EQ(hooks.unprotects, 516);
}

TEST_F(ProtectedValue, SettingKeys) {
    for (const char* key : {"googleClientId", "googleClientSecret", "microsoftClientId", "microsoftTenant"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(IsProtectedSettingKey(key));
    }
    for (const char* key : {"googleclientid", "googleClientSecret ", "theme", "", "microsoftClientSecret"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(IsProtectedSettingKey(key));
    }
}

// --- re-protection at open, on real files ----------------------------------

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Migration : public ProtectedValue {
protected:
    void SetUp() override {
        ProtectedValue::SetUp();
        testing::SetProtectionKeyDir(dir.File("keys"));
        // A file written by a run without protection.
        db.Open(path);
        Row("INSERT INTO accounts(id,provider,name,email,config,ord,hidden,status,last_sync) "
            "VALUES('a1','caldav','Plain Name Q7','plain.q7@example.org',?,0,0,'',0)",
            nlohmann::json{{"url", "https://dav.example.org/"}, {"password", "Pw-Q7-secret"}}.dump());
        Row("INSERT INTO settings(key,value) VALUES('googleClientSecret',?)", nlohmann::json("gcs-Q7-plain").dump());
        Row("INSERT INTO settings(key,value) VALUES('googleClientId',?)", nlohmann::json("enc:already").dump());
        Row("INSERT INTO settings(key,value) VALUES('microsoftTenant',?)", "{not json");
        Row("INSERT INTO settings(key,value) VALUES('theme',?)", nlohmann::json("dark").dump());
        db.Close();
    }
    void TearDown() override {
        db.Close();
        testing::SetProtectionKeyDir("");
        ProtectedValue::TearDown();
    }
    void Row(const std::string& sql, const std::string& text) {
        Statement s(db, sql);
        s.BindText(1, text);
        s.Step();
    }
    std::string Column(const std::string& sql) {
        Statement s(db, sql);
        return s.Step() ? s.ColumnText(0) : "<no row>";
    }
    std::string AllFiles() {
        return FileBytes(path) + FileBytes(path + "-wal") + FileBytes(path + "-shm");
    }

    test::TempDir dir;
    std::string path = dir.File("quorvanta.db");
    Db db;
    const std::vector<std::string> secrets = {"Plain Name Q7", "plain.q7@example.org", "Pw-Q7-secret",
                                              "gcs-Q7-plain"};
};

TEST_F(Migration, PlainSecretsAreProtectedAndGoneFromTheFiles) {
    for (const std::string& s : secrets) ASSERT_NE(AllFiles().find(s), std::string::npos) << s;

    ProtectHook = DpapiProtect;
    UnprotectHook = DpapiUnprotect;
    db.Open(path);

    const std::string name = Column("SELECT name FROM accounts WHERE id='a1'");
    const std::string config = Column("SELECT config FROM accounts WHERE id='a1'");
    EXPECT_TRUE(IsProtectedValue(name)) << name;
    EXPECT_TRUE(IsProtectedValue(Column("SELECT email FROM accounts WHERE id='a1'")));
    EXPECT_EQ(UnprotectStoredValue(name), "Plain Name Q7");
    EXPECT_EQ(nlohmann::json::parse(UnprotectStoredValue(config))["password"], "Pw-Q7-secret");
    EXPECT_EQ(Column("SELECT provider FROM accounts WHERE id='a1'"), "caldav");

    const auto setting = nlohmann::json::parse(Column("SELECT value FROM settings WHERE key='googleClientSecret'"));
    ASSERT_TRUE(setting.is_string());
    EXPECT_EQ(nlohmann::json::parse(UnprotectStoredValue(setting.get<std::string>())), "gcs-Q7-plain");
    // Left alone: already protected, not JSON, not a protected key.
    EXPECT_EQ(Column("SELECT value FROM settings WHERE key='googleClientId'"), "\"enc:already\"");
    EXPECT_EQ(Column("SELECT value FROM settings WHERE key='microsoftTenant'"), "{not json");
    EXPECT_EQ(Column("SELECT value FROM settings WHERE key='theme'"), "\"dark\"");

    // Neither while the file is open nor after it is closed does any plain
    // copy survive: not in free space, not in the log.
    for (const char* when : {"open", "closed"}) {
        SCOPED_TRACE(when);
        const std::string bytes = AllFiles();
        for (const std::string& s : secrets) EXPECT_EQ(bytes.find(s), std::string::npos) << s;
        db.Close();
    }

    // A second open finds nothing left to do and changes nothing.
    db.Open(path);
    EXPECT_EQ(Column("SELECT name FROM accounts WHERE id='a1'"), name);
    EXPECT_EQ(Column("SELECT config FROM accounts WHERE id='a1'"), config);
}

TEST_F(Migration, NothingHappensWithoutAHook) {
    db.Open(path);
    EXPECT_EQ(Column("SELECT name FROM accounts WHERE id='a1'"), "Plain Name Q7");
    EXPECT_EQ(Column("SELECT value FROM settings WHERE key='googleClientSecret'"), "\"gcs-Q7-plain\"");
}

// Protection that fails keeps the rows as they were and the program starts;
// the next open with working protection finishes the job.
TEST_F(Migration, FailingProtectionLeavesRowsAndRetriesLater) {
    FakeHooks hooks;
    hooks.Install();
    hooks.fail = true;
    db.Open(path);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(Column("SELECT name FROM accounts WHERE id='a1'"), "Plain Name Q7");
    EXPECT_EQ(Column("SELECT value FROM settings WHERE key='googleClientSecret'"), "\"gcs-Q7-plain\"");
    db.Close();

    hooks.fail = false;
    db.Open(path);
    EXPECT_TRUE(IsProtectedValue(Column("SELECT config FROM accounts WHERE id='a1'")));
}

}  // namespace
}  // namespace qv
