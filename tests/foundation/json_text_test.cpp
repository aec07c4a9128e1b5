// The text writer against the library's own dump, and the signed parse.
#include "foundation/json_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// A buffer over the bytes of a pre-written result writes what one over a
// string writes, through growth, reservations, truncation and give-backs,
// and the result carries those bytes.
TEST(JsonText, BufferOverBytesWritesWhatOneOverAStringWrites) {
    std::string text = "[";
    std::vector<std::uint8_t> bytes = {'['};
    std::mt19937_64 random(5);
    {
        JsonBuffer a(text), b(bytes);
        for (int i = 0; i < 20000; ++i) {
            const std::string piece(static_cast<std::size_t>(random() % 300), static_cast<char>('a' + i % 26));
            for (JsonBuffer* out : {&a, &b}) {
                if (i % 1000 == 0) out->Reserve(static_cast<std::size_t>(random() % 100000));
                AppendJsonString(*out, piece);
                AppendJsonInt(*out, i);
                if (i % 7 == 0) out->Truncate(out->Size() - 3);
                char* p = out->Grow(4);
                std::memcpy(p, "null", 4);
                out->GiveBack(i % 5);
            }
            ASSERT_EQ(a.Size(), b.Size());
        }
        EXPECT_EQ(a.View(0, a.Size()), b.View(0, b.Size()));
    }
    ASSERT_GT(text.size(), 1000000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    const std::vector<std::uint8_t> kept = bytes;
    const nlohmann::json result = PrewrittenJson(std::move(bytes));
    EXPECT_EQ(PrewrittenText(result), text);
    EXPECT_EQ(PrewrittenText(result), PrewrittenText(PrewrittenJson(std::string_view(text))));
    EXPECT_EQ(result.get_binary(), kept);
}

}  // namespace
}  // namespace qv
