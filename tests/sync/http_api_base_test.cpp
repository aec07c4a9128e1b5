// The API bases as the program has them: this binary links no test hook.
#include <gtest/gtest.h>

#include "sync/api_base.h"
#include "sync/http_test_hook.h"

namespace qv {
namespace {

TEST(ApiBase, CompiledHttpsBasesWithoutTrailingSlash) {
    ASSERT_FALSE(testing::HttpTestHookLinked());
    const struct { std::string base, path; } kCases[] = {
        {GoogleCalendarApiBase(), "/calendar/v3"},
        {GoogleTasksApiBase(), "/tasks/v1"},
        {GraphApiBase(), "/v1.0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(c.base.rfind("https://", 0), 0u);
        ASSERT_GT(c.base.size(), c.path.size());
        EXPECT_EQ(c.base.substr(c.base.size() - c.path.size()), c.path);
        EXPECT_EQ(c.base.find('/', 8), c.base.size() - c.path.size());  // host, then the path
    }
}

}  // namespace
}  // namespace qv
