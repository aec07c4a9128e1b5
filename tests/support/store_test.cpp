// tests/support/store_test.cpp - StoreTest.
#include "support/store_test.h"

#include "foundation/protected_value.h"
#include "platform/data_protection.h"

namespace qv::test {

void StoreTest::SetUp() {
    qv::testing::SetProtectionKeyDir(keys.path());
    ProtectHook = nullptr;
    UnprotectHook = nullptr;
    ClearDecryptedValueCache();
    db.Open(dir.File("quorvanta.db"));
}

void StoreTest::TearDown() {
    ProtectHook = nullptr;
    UnprotectHook = nullptr;
    ClearDecryptedValueCache();
    qv::testing::SetProtectionKeyDir("");
}

void StoreTest::ProtectOn() {
    ProtectHook = DpapiProtect;
    UnprotectHook = DpapiUnprotect;
}

std::string StoreTest::Column(const std::string& sql) {
    Statement s(db, sql);
    return s.Step() ? s.ColumnText(0) : "<no row>";
}

int64_t StoreTest::Count(const std::string& table) {
    Statement s(db, "SELECT COUNT(*) FROM " + table);
    s.Step();
    return s.ColumnInt64(0);
}

}  // namespace qv::test
