// The settings store on a real database file: JSON values under any key,
// the protected setting keys, and rows that do not parse.
#include <string>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "platform/data_protection.h"
#include "support/store_test.h"

namespace qv {
namespace {

using nlohmann::json;

// Adds access to the stored text itself, so the tests can check what lies in the table apart from
// what GetSetting makes of it.
class SettingsStore : public test::StoreTest {
protected:
    // Returns the column unparsed and still sealed. "<no row>" is not valid JSON, so it can't be
    // mistaken for a value SetSetting wrote.
    std::string Raw(const std::string& key) {
        Statement s(db, "SELECT value FROM settings WHERE key=?");
        s.BindText(1, key);
        return s.Step() ? s.ColumnText(0) : "<no row>";
    }
    // Writes the text as given, without serialising or sealing it, which allows rows that
    // SetSetting wouldn't create, such as "{oops".
    void StoreRaw(const std::string& key, const std::string& text) {
        Statement s(db, "INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)");
        s.BindText(1, key).BindText(2, text).Step();
    }
};

TEST_F(SettingsStore, ValuesRoundTripAndMissingOnesGiveTheDefault) {
    const json kValues[] = {json("dark"), json(true), json(42), json(1.5),
                            json::array({1, "two"}), json{{"nested", {{"a", nullptr}}}}};
    int n = 0;
    for (const json& v : kValues) {
        SCOPED_TRACE(v.dump());
        const std::string key = "k" + std::to_string(n++);
        db.SetSetting(key, v);
        EXPECT_EQ(Raw(key), v.dump());
        EXPECT_EQ(db.GetSetting(key, "fallback"), v);
    }
    EXPECT_EQ(db.GetSetting("missing", 7), json(7));

    // A stored null is a row holding the text null. GetSetting answers it with the default, just
    // like a missing key, while AllSettings still lists it.
    db.SetSetting("cleared", nullptr);
    StoreRaw("broken", "{oops");
    EXPECT_EQ(db.GetSetting("cleared", "fallback"), json("fallback"));
    EXPECT_EQ(db.GetSetting("broken", "fallback"), json("fallback"));

    json all = db.AllSettings();
    // Six values plus "cleared" make 7.
    EXPECT_EQ(all.size(), std::size(kValues) + 1);  // null kept, the broken row skipped
    EXPECT_TRUE(all.contains("cleared"));
    EXPECT_TRUE(all["cleared"].is_null());
    EXPECT_FALSE(all.contains("broken"));
    EXPECT_EQ(all["k4"], kValues[4]);
}

TEST_F(SettingsStore, ProtectedKeysAreStoredSealed) {
    ProtectOn();
    db.SetSetting("googleClientId", "abc");
    db.SetSetting("theme", "abc");  // not a protected key

    // The sealed form is itself a JSON string, so the column stays parseable; the seal is around
    // the text inside it.
    json raw = json::parse(Raw("googleClientId"));
    ASSERT_TRUE(raw.is_string());
    EXPECT_TRUE(IsProtectedValue(raw.get<std::string>()));
    EXPECT_EQ(raw.get<std::string>().find("abc"), std::string::npos);
    EXPECT_EQ(Raw("theme"), "\"abc\"");

    EXPECT_EQ(db.GetSetting("googleClientId", nullptr), json("abc"));
    EXPECT_EQ(db.AllSettings()["googleClientId"], json("abc"));

    // A sealed value is opened under any key.
    StoreRaw("copied", Raw("googleClientId"));
    EXPECT_EQ(db.GetSetting("copied", nullptr), json("abc"));

    // Not decryptable: the default, and left out of the whole set.
    ClearDecryptedValueCache();
    // The reads above have already opened this value, so the cache is emptied before the hook is
    // removed; otherwise an earlier result could still answer.
    UnprotectHook = nullptr;
    EXPECT_EQ(db.GetSetting("googleClientId", "none"), json("none"));
    EXPECT_FALSE(db.AllSettings().contains("googleClientId"));
}

TEST_F(SettingsStore, ProtectedKeyIsNeverStoredPlainWhileProtectionIsOn) {
    ProtectOn();
    db.SetSetting("microsoftTenant", "old-tenant");
    const std::string before = Raw("microsoftTenant");
    // An empty result from the hook stands for a failed encryption. SetSetting then throws before
    // touching the row, so the old sealed value stays byte for byte and can still be read.
    ProtectHook = [](const std::string&) { return std::string(); };
    EXPECT_THROW(db.SetSetting("microsoftTenant", "new-tenant"), DbError);
    EXPECT_EQ(Raw("microsoftTenant"), before);
    ProtectHook = DpapiProtect;
    EXPECT_EQ(db.GetSetting("microsoftTenant", nullptr), json("old-tenant"));
}

// ProtectOn isn't called here, so the value is stored as ordinary JSON text with its quotes.
// GetSetting returns such unsealed text as it is, even under a protected key.
TEST_F(SettingsStore, WithoutAHookProtectedKeysAreStoredPlain) {
    db.SetSetting("googleClientSecret", "s3cret");
    EXPECT_EQ(Raw("googleClientSecret"), "\"s3cret\"");
    EXPECT_EQ(db.GetSetting("googleClientSecret", nullptr), json("s3cret"));
}

}  // namespace
}  // namespace qv
