// tests/support/store_test.h - StoreTest: a fresh database file in a private
// folder for each test, with the protection hooks off and the key folder
// pointed at a temporary one. ProtectOn() switches to the real per-user
// protection.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "support/temp_dir.h"

namespace qv::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void ProtectOn();
    // The first column of the first row, or "<no row>".
    std::string Column(const std::string& sql);
    int64_t Count(const std::string& table);

    TempDir keys;
    TempDir dir;
    Db db;
};

}  // namespace qv::test
