/*
 * Checks the text encodings against fixed pairs of input and output: URL escapes, XML entities,
 * both Base64 alphabets and the conversion between UTF-8 and UTF-16. Broken input does not make a
 * decoder fail: bad URL escapes are copied, foreign Base64 characters are skipped and broken UTF
 * sequences become U+FFFD.
 */
#include "foundation/encoding.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Encoding, Url) {
    EXPECT_EQ(UrlEncode(" /\xC3\xBC"), "%20%2F%C3%BC");
    EXPECT_EQ(UrlEncode("Az09-._~+"), "Az09-._~%2B");
    const struct {
        const char* text;
        const char* decoded;
    } kDecode[] = {
        {"%2f%2F", "//"},
        {"a+b", "a b"},
        {"%+41", "% 41"},   // broken escape copied, the plus still becomes a space
        {"%zz%4", "%zz%4"},
        {"%", "%"},
        {"%C3%BC", "\xC3\xBC"},
    };
    for (const auto& c : kDecode) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UrlDecode(c.text), c.decoded);
    }
}

TEST(Encoding, Xml) {
    EXPECT_EQ(XmlEscape("<a href=\"x\">Tom & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
}

TEST(Encoding, Base64BothAlphabets) {
    const std::string bytes("\xFB\xFF", 2);
    // The 16 bits split into 62, 63 and 60: "-", "_" and "8" in the URL alphabet, "+", "/" and "8"
    // in the plain one, which is also padded to four characters.
    EXPECT_EQ(Base64UrlEncode(bytes), "-_8");
    EXPECT_EQ(Base64Encode(bytes), "+/8=");
    EXPECT_EQ(Base64Decode("-_8"), bytes);
    EXPECT_EQ(Base64Decode("+/8="), bytes);
    const struct {
        const char* plain;
        const char* encoded;
    } kRfc4648[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : kRfc4648) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(Base64Decode(c.encoded), c.plain);
    }
    EXPECT_EQ(Base64Decode("Zm9v\r\nYm Fy!"), "foobar");  // foreign characters skipped
}

TEST(Encoding, Utf16BoundaryReplacesBrokenSequences) {
    EXPECT_EQ(Utf8ToWide(""), u"");
    EXPECT_EQ(Utf8ToWide("A\xED\x95\x9C\xF0\x9F\x98\x80"), u"A\uD55C\U0001F600");
    EXPECT_EQ(WideToUtf8(u"A\uD55C\U0001F600"), "A\xED\x95\x9C\xF0\x9F\x98\x80");
    // The literal is split because \xFFb would be read as one hex escape.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf8ToWide("a\xE2\x82"), u"a\uFFFD");          // cut short
    // C0 AF would decode to "/"; both bytes are refused, one U+FFFD for each.
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");      // overlong
    EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
}  // namespace qv
