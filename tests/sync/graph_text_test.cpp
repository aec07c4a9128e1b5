// tests/sync/graph_text_test.cpp - HTML bodies to plain text and back. The
// linear scanner is checked against the three regular expressions run by
// std::regex on inputs short enough for its recursive executor, and alone on
// 1 MiB bodies that would overflow that executor's stack.

#include "sync/graph_text.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "foundation/text.h"

namespace qv {
namespace {

// The body conversion as std::regex would run it.
std::string HtmlToPlainTextByRegex(const std::string& html) {
    if (html.find_first_of("<&") == std::string::npos) return Trim(html);
    static const std::regex kBreaks("<(br|BR)\\s*/?>|</(p|div|P|DIV)>");
    static const std::regex kTags("<[^>]*>");
    static const std::regex kNewlines("\n{3,}");
    std::string text = std::regex_replace(html, kBreaks, "\n");
    text = std::regex_replace(text, kTags, "");
    text = ReplaceAll(text, "&nbsp;", " ");
    text = ReplaceAll(text, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&amp;", "&");
    text = ReplaceAll(text, "&quot;", "\"");
    return Trim(std::regex_replace(text, kNewlines, "\n\n"));
}

TEST(HtmlToPlainText, Cases) {
    const struct { const char* html; const char* text; } kCases[] = {
        {"a<br>b", "a\nb"},
        {"a<BR/>b<br />c<br\t\n/>d", "a\nb\nc\nd"},
        {"a<Br>b", "ab"},                                   // mixed case is just a tag
        {"<p>a</p><p>b</p>", "a\nb"},
        {"<div>a</div>\n\n\n\n<div>b</div>", "a\n\nb"},
        {"<DIV>a</DIV><P>b</P></Div>c", "a\nb\nc"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;lt; &lt;b&gt; &quot;q&quot;&nbsp;x", "&lt; <b> \"q\" x"},
        {"&#39; &eacute; &AMP;", "&#39; &eacute; &AMP;"},  // other entities stay
        {"  plain text\n ", "plain text"},
        {"1 < 2 and 3 > 2", "1  2"},                        // "< 2 and 3 >" is a tag
        {"a < b", "a < b"},                                 // no ">": not a tag
        {"<b>bold</b> <i", "bold <i"},
        {"<br", "<br"},
        {"x<br>>y", "x\n>y"},
        {"<a href=\"x\">link</a>\r\n<br>", "link"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(HtmlToPlainText(c.html), c.text);
        EXPECT_EQ(HtmlToPlainTextByRegex(c.html), c.text);
    }
}

TEST(HtmlToPlainText, EqualsTheRegularExpressionsOnRandomBodies) {
    // Pieces chosen to meet every branch: near-miss break tags, unclosed tags,
    // whitespace inside tags, entity fragments and newline runs.
    const char* const kPieces[] = {
        "<br>", "<BR>", "<br/>", "<br />", "<br\t\r\n>", "<br /", "<bR>", "<brx>", "<br//>", "</p>", "</P>",
        "</div>", "</DIV>", "</Div>", "</p >", "<p>", "<div class=\"a>b\">", "<", ">", "/", "b", "r", "p",
        "div", " ", "\t", "\n", "\n\n", "\v", "\f", "\r", "&", "&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;",
        "amp;", "lt;", "&amp;lt;", "x", "word", "<!-- c -->", "<<", ">>"};
    std::mt19937 random(20240310);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(0, 30);
    for (int i = 0; i < 20000; ++i) {
        std::string html;
        for (int n = length(random); n > 0; --n) html += kPieces[piece(random)];
        ASSERT_EQ(HtmlToPlainText(html), HtmlToPlainTextByRegex(html)) << "body: " << testing::PrintToString(html);
    }
}

TEST(HtmlToPlainText, MegabyteBodiesStayLinearAndFlat) {
    const std::size_t kMiB = 1 << 20;
    const std::string image(kMiB, 'A');
    const std::string newlines(kMiB, '\n');
    const struct { const char* name; std::string html; std::string text; } kCases[] = {
        {"inline data image", "<p>Photo</p><img src=\"data:image/png;base64," + image + "\"><br>done",
         "Photo\n\ndone"},
        {"spaces inside a break tag", "a<br" + std::string(kMiB, ' ') + "/>b", "a\nb"},
        {"newline run", "a&amp;" + newlines + "b", "a&\n\nb"},
        {"unclosed tag", "a<" + image, "a<" + image},
        {"many small tags", [&] { std::string s; while (s.size() < kMiB) s += "<b>x</b>"; return s; }(),
         std::string(kMiB / 8, 'x')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlToPlainText(c.html), c.text);
    }
}

TEST(PlainTextToHtml, EscapesAndBreaks) {
    const struct { const char* text; const char* html; } kCases[] = {
        {"1 < 2\nnext", "1 &lt; 2<br>next"},
        {"Tom & \"Jerry\" 'n' >", "Tom &amp; &quot;Jerry&quot; &apos;n&apos; &gt;"},
        {"\n\n", "<br><br>"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlainTextToHtml(c.text), c.html);
        // &apos; is not among the entities read back.
        if (std::string(c.text).find('\'') == std::string::npos) {
            EXPECT_EQ(HtmlToPlainText(PlainTextToHtml(c.text)), Trim(c.text)) << "and back";
        }
    }
}

}  // namespace
}  // namespace qv
