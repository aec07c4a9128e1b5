/*
 * Checks that NewId gives 32 lowercase hex digits and does not repeat itself, within one thread or
 * across threads.
 */
#include "foundation/id.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(NewId, HexAndDistinctAcrossThreads) {
    std::set<std::string> seen;
    std::string other[2];
    std::thread a([&] { other[0] = NewId(); });
    std::thread b([&] { other[1] = NewId(); });
    // Both joins must come before the strings are read, as no lock guards them.
    a.join();
    b.join();
    seen.insert(other[0]);
    seen.insert(other[1]);
    for (int i = 0; i < 10000; ++i) {
        std::string id = NewId();
        ASSERT_EQ(id.size(), 32u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 10002u);
}

}  // namespace
}  // namespace qv
