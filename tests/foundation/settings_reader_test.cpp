// tests/foundation/settings_reader_test.cpp - SettingsReader over a real
// database file: every stored shape read as every type gives the value or the
// caller's default, never a throw; a closed database reads as "not set".
#include "foundation/settings_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/store_test.h"

namespace qv {
namespace {

using nlohmann::json;

// Supplies the open database as db. The tests write rows through it and read them back through a
// SettingsReader built on the same db.
class SettingsReaderTest : public test::StoreTest {};

// A value counts for a typed read when it already has that type: "15" is no integer and "yes" no
// boolean. Int also takes a float without a fraction, so 12.0 gives 12 but 12.5 gives -7. It
// doesn't clamp: 5000 gives the default -7, not the limit 1000. The limits themselves are allowed,
// as -10 shows.
TEST_F(SettingsReaderTest, EachStoredShapeAsEachType) {
    // One stored value per row; what each typed read answers with the
    // defaults true / -7 in [-10, 1000] / 0.5 / "def".
    const struct {
        const char* name;
        json stored;  // null: no row
        bool asBool;
        int64_t asInt;
        double asNumber;
        std::string asString;
        bool isObject;
        bool isArray;
    } kCases[] = {
        {"missing", nullptr, true, -7, 0.5, "def", false, false},
        {"false", false, false, -7, 0.5, "def", false, false},
        {"integer", 42, true, 42, 42.0, "def", false, false},
        {"integer out of range", 5000, true, -7, 5000.0, "def", false, false},
        {"negative in range", -10, true, -10, -10.0, "def", false, false},
        {"whole float", 12.0, true, 12, 12.0, "def", false, false},
        {"fraction", 12.5, true, -7, 12.5, "def", false, false},
        {"huge unsigned", json(18446744073709551615ull), true, -7, 18446744073709551615.0, "def", false, false},
        {"huge float", 1e300, true, -7, 1e300, "def", false, false},
        {"string", "yes", true, -7, 0.5, "yes", false, false},
        {"number as string", "15", true, -7, 0.5, "15", false, false},
        {"object", {{"x", 1}}, true, -7, 0.5, "def", true, false},
        {"array", {1, 2}, true, -7, 0.5, "def", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The rows share the key "k", so "missing" has to delete it. Storing null instead would
        // leave a row behind.
        if (c.stored.is_null()) db.Exec("DELETE FROM settings WHERE key='k'");
        else db.SetSetting("k", c.stored);
        const SettingsReader read(db);
        EXPECT_EQ(read.Bool("k", true), c.asBool);
        EXPECT_EQ(read.Int("k", -7, -10, 1000), c.asInt);
        EXPECT_DOUBLE_EQ(read.Number("k", 0.5), c.asNumber);
        EXPECT_EQ(read.String("k", "def"), c.asString);
        // Object and Array answer a mismatch with an empty container, not null. Checking for
        // non-empty tells a stored value from that fallback, and the type check after it holds in
        // both cases.
        EXPECT_EQ(read.Object("k").is_object() && !read.Object("k").empty(), c.isObject);
        EXPECT_TRUE(read.Object("k").is_object());
        EXPECT_EQ(read.Array("k").is_array() && !read.Array("k").empty(), c.isArray);
        EXPECT_TRUE(read.Array("k").is_array());
    }
}

TEST_F(SettingsReaderTest, UnreadableRowsAndAClosedDatabaseGiveTheDefault) {
    // Written with plain SQL because SetSetting stores serialised JSON and couldn't produce a
    // broken row.
    db.Exec("INSERT OR REPLACE INTO settings(key,value) VALUES('broken','{not json')");
    const SettingsReader read(db);
    EXPECT_EQ(read.String("broken", "def"), "def");
    EXPECT_TRUE(read.Raw("broken").is_null());

    // The row exists before the close, so getting "system" and not "dark" shows that the closed
    // database is what makes the reader use the default.
    db.SetSetting("theme", "dark");
    db.Close();
    EXPECT_EQ(read.String("theme", "system"), "system");
    EXPECT_FALSE(read.Bool("closeToTray", false));
}

}  // namespace
}  // namespace qv
