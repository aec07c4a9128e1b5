// The text writer against the library's own dump, and the signed parse.
#include "foundation/json_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qv {
namespace {

using nlohmann::json;

std::string LibraryDump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

TEST(JsonText, StringsAsTheLibraryWritesThem) {
    const std::string cases[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        std::string("nul \0 and \x01 \x1f \x7f", 15),
        "한국어 日本語 emoji \xF0\x9F\x98\x80",
        "cut \xE2\x82",                 // a sequence cut short
        "lone \x80 continuation",
        "overlong \xC0\xAF",
        "surrogate \xED\xA0\x80",
        "above U+10FFFF \xF4\x90\x80\x80",
        "\xFF\xFE",
        "good \xC3\xA9 then bad \xE9 end",
    };
    for (const std::string& text : cases) {
        std::string out;
        AppendJsonString(out, text);
        EXPECT_EQ(out, LibraryDump(json(text))) << text;
    }
}

TEST(JsonText, RandomBytesAsTheLibraryWritesThem) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(0, 12), byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text.push_back(static_cast<char>(byte(random)));
        std::string out = "x";
        AppendJsonString(out, text);
        ASSERT_EQ(out, "x" + LibraryDump(json(text))) << i;
    }
}

// Long plain texts are scanned eight bytes at a time: every byte that needs a
// look, at every place in a 24-byte plain text, must still be seen.
TEST(JsonText, OneSpecialByteAnywhereInALongPlainText) {
    const std::string base = "Weekly planning meeting!";
    const char specials[] = {'"', '\\', '\0', '\x01', '\x1f', '\x7f', '\x80', '\xC3', '\xFF', ' ', '~', '!', '#', '[', ']'};
    for (std::size_t at = 0; at < base.size(); ++at) {
        for (char c : specials) {
            std::string text = base;
            text[at] = c;
            std::string out;
            AppendJsonString(out, text);
            ASSERT_EQ(out, LibraryDump(json(text))) << at << " " << static_cast<int>(c);
        }
    }
}

TEST(JsonText, ValuesAndSignedParse) {
    const json value = json::parse(R"({"a":[1,-2,9223372036854775807,18446744073709551615,1.5],"b":null,"c":true,"d":{"e":"f"}})");
    std::string out;
    AppendJsonValue(out, value);
    EXPECT_EQ(out, LibraryDump(value));

    const json parsed = ParseOwnJson(out);
    EXPECT_EQ(parsed, value);
    EXPECT_FALSE(parsed["a"][0].is_number_unsigned());
    EXPECT_FALSE(parsed["a"][2].is_number_unsigned());
    EXPECT_TRUE(parsed["a"][3].is_number_unsigned());  // does not fit int64
    EXPECT_TRUE(ParseOwnJson("{broken").is_null());
}

}  // namespace
}  // namespace qv
