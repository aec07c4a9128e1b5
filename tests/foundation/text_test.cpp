/*
 * Pins the string helpers at their edges: bytes outside ASCII, empty input, and replacements that
 * contain their own search text. The helpers are called directly and share no state, but the
 * locale set by the first test stays in force for the process.
 */
#include "foundation/text.h"

#include <clocale>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Text, LowerAndTrimAreAsciiOnly) {
    // A process locale set later (as GTK does) must not change the results.
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(ToLower("MiXeD 123 \xC3\x9C"), "mixed 123 \xC3\x9C");
    EXPECT_EQ(Trim(" \t\r\n\v\fab c\n"), "ab c");
    EXPECT_EQ(Trim(" \t \n"), "");
    EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space is not ASCII space
}

TEST(Text, Prefixes) {
    EXPECT_TRUE(StartsWith("webcal://x", "webcal://"));
    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_FALSE(StartsWith("ab", "abc"));
    EXPECT_TRUE(StartsWithNoCase("WEBCALS://x", "webcals://"));
    EXPECT_FALSE(StartsWithNoCase("web", "webcal"));
}

TEST(Text, SplitKeepsEmptyFields) {
    // There is one more field than there are separators: ",a,,b" has three commas and gives four
    // fields, and "" gives one empty field.
    const struct {
        const char* text;
        std::vector<std::string> fields;
    } kCases[] = {
        {"", {""}},
        {"a,", {"a", ""}},
        {",a,,b", {"", "a", "", "b"}},
        {"abc", {"abc"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Split(c.text, ','), c.fields);
        EXPECT_EQ(Join(c.fields, ","), c.text);  // Join is Split's inverse
    }
    EXPECT_EQ(Join({}, ","), "");
}

TEST(Text, ReplaceAllNeverRescansItsReplacement) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, giving two replacements.
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("x{p}y{p}", "{p}", "{p}"), "x{p}y{p}");
}

}  // namespace
}  // namespace qv
