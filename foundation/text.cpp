// foundation/text.cpp - byte-string helpers. Hand-written ASCII tests rather
// than <cctype>, so that no process locale can change a result.
#include "foundation/text.h"

namespace qv {
namespace {

// Works byte by byte and returns new strings, leaving the input untouched. Trim relies on this
// test, StartsWithNoCase lowers both sides through ToLower, and Split and ReplaceAll scan left to
// right, copying what lies between the hits.
bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string ToLower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they never fall in
        // this range and stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsAsciiSpace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && IsAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    // For text of spaces only, begin has reached end and the result is empty.
    return text.substr(begin, end - begin);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return StartsWith(ToLower(text), ToLower(prefix));
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last field has no separator after it. For "a," start is 2, the text's size, where substr
    // still gives an empty string.
    fields.push_back(text.substr(start));
    return fields;
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
    // find would report an empty pattern at pos every time without advancing, and the loop would
    // not end.
    if (pattern.empty()) return text;
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(pattern, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += replacement;
        // Continues after the match in the source text: "aaa" with "aa" replaced by "b" gives
        // "ba".
        pos = hit + pattern.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace qv
