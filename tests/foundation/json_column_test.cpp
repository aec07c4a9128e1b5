/*
 * Checks how JSON numbers become optional 64-bit and 32-bit integers, and how the two parse
 * functions treat deep nesting. The number cases come from a table with one expected result per
 * width, while the nesting cases build their text around kJsonNestingLimit.
 */
#include "foundation/json_column.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv {
namespace {

using nlohmann::json;

// A number that does not fit gives nullopt, not a wrapped or clamped value, and each width is
// judged alone: 2147483648 is INT32_MAX + 1, so only the 64-bit read returns it.
TEST(JsonColumn, NumbersOutOfRangeReadAsNothing) {
    const struct {
        const char* what;
        json value;
        std::optional<int64_t> wide;
        std::optional<int32_t> narrow;
    } kCases[] = {
        {"int", json(-5), -5, -5},
        {"unsigned", json(7u), 7, 7},
        {"INT64_MAX", json(uint64_t{9223372036854775807u}), INT64_MAX, std::nullopt},
        {"above INT64_MAX", json(uint64_t{18446744073709551615u}), std::nullopt, std::nullopt},
        {"float", json(3.9), 3, 3},
        {"huge float", json(1e300), std::nullopt, std::nullopt},
        {"above INT32_MAX", json(int64_t{2147483648}), int64_t{2147483648}, std::nullopt},
        {"text", json("12"), std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JsonInt64(c.value), c.wide);
        EXPECT_EQ(JsonInt32(c.value), c.narrow);
    }
}

TEST(JsonColumn, NestingPastTheLimitIsRefused) {
    auto nested = [](int levels, char open, char close) {
        return std::string(levels, open) + std::string(levels, close);
    };
    EXPECT_FALSE(ParseOutsideJson(nested(kJsonNestingLimit, '[', ']')).is_discarded());
    EXPECT_TRUE(ParseOutsideJson(nested(kJsonNestingLimit + 1, '[', ']')).is_discarded());
    std::string objects;
    // The <= opens kJsonNestingLimit + 1 objects, matching the closing braces below, so depth is
    // the only reason to refuse the text.
    for (int i = 0; i <= kJsonNestingLimit; ++i) objects += R"({"a":)";
    objects += "1" + std::string(kJsonNestingLimit + 1, '}');
    EXPECT_TRUE(ParseJsonColumn(objects).is_discarded());
    // Brackets inside strings are text, not nesting.
    const std::string inString = "[\"" + nested(kJsonNestingLimit + 1, '[', '{') + "\\\"\"]";
    // One element: the whole run of brackets, with the escaped quote after it, is a single string.
    EXPECT_EQ(ParseOutsideJson(inString).size(), 1u);
    EXPECT_EQ(ParseJsonColumn(""), json::object());
}

}  // namespace
}  // namespace qv
