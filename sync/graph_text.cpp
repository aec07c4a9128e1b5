// sync/graph_text.cpp - HTML bodies to plain text and back.
//
// std::regex is not used: libstdc++'s executor recurses once per character a
// match covers, so one long tag overflows the stack. Each scanner below is
// the hand-run form of one expression, with the same leftmost, non-overlapping
// replacement that std::regex_replace performs.
#include "sync/graph_text.h"

#include <cstring>
#include <string_view>

#include "foundation/encoding.h"
#include "foundation/text.h"

namespace qv {
namespace {

// \s of the "C" locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Length of a match of "<(br|BR)\s*/?>|</(p|div|P|DIV)>" at text[i], or 0.
// \s* can give nothing back usefully (neither "/" nor ">" is a space), so
// one greedy pass decides.
std::size_t BreakTagLength(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return k < n ? text[k] : '\0'; };
    if (at(i) != '<') return 0;
    if ((at(i + 1) == 'b' && at(i + 2) == 'r') || (at(i + 1) == 'B' && at(i + 2) == 'R')) {
        std::size_t k = i + 3;
        while (k < n && IsSpace(text[k])) ++k;
        if (at(k) == '/') ++k;
        if (at(k) == '>') return k + 1 - i;
        // The first branch failed; the second needs "</", which "<b" is not.
        return 0;
    }
    if (at(i + 1) != '/') return 0;
    for (const char* name : {"p", "div", "P", "DIV"}) {
        const std::size_t len = std::strlen(name);
        if (text.compare(i + 2, len, name) == 0 && at(i + 2 + len) == '>') return len + 3;
    }
    return 0;
}

std::string BreaksToNewlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        out.append(text, i, lt - i);
        if (const std::size_t len = BreakTagLength(text, lt)) {
            out += '\n';
            i = lt + len;
        } else {
            out += '<';
            i = lt + 1;
        }
    }
    if (i < text.size()) out.append(text, i);
    return out;
}

// "<[^>]*>" -> "": a "<" with no ">" after it matches nowhere, and then
// neither does any later "<".
std::string DropTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find('<', i);
        const std::size_t gt = lt == std::string_view::npos ? lt : text.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        out.append(text, i, lt - i);
        i = gt + 1;
    }
    if (i < text.size()) out.append(text, i);
    return out;
}

// "\n{3,}" -> "\n\n".
std::string SqueezeNewlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\n') {
            out += text[i++];
            continue;
        }
        std::size_t run = 0;
        while (i < text.size() && text[i] == '\n') ++run, ++i;
        out.append(run >= 3 ? 2 : run, '\n');
    }
    return out;
}

}  // namespace

std::string HtmlToPlainText(const std::string& html) {
    if (html.find_first_of("<&") == std::string::npos) return Trim(html);
    std::string text = DropTags(BreaksToNewlines(html));
    text = ReplaceAll(text, "&nbsp;", " ");
    text = ReplaceAll(text, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&amp;", "&");
    text = ReplaceAll(text, "&quot;", "\"");
    return Trim(SqueezeNewlines(text));
}

std::string PlainTextToHtml(const std::string& text) { return ReplaceAll(XmlEscape(text), "\n", "<br>"); }

}  // namespace qv
