// foundation/encoding.cpp - URL, XML and Base64 encodings, UTF-8 <-> UTF-16.
#include "foundation/encoding.h"

#include <array>
#include <cstdint>

namespace qv {
namespace {

// Converts text and raw bytes between the forms used in URLs, XML and Base64, and between UTF-8
// and UTF-16. The functions keep no state between calls apart from a constant Base64 lookup table,
// and each builds a new string, except the UTF-8 appender, which extends the caller's. Malformed
// input does not raise an error: the URL decoder keeps it literally, the Base64 decoder skips it,
// and the Unicode conversions put U+FFFD in its place.
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kSkip = -1;

// Gives 0 to 15 for a digit of either case, and -1 for anything else, which UrlDecode takes as a
// broken escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Both alphabets at once; built once, on first use (thread-safe static).
const std::array<int8_t, 256>& Base64DecodeTable() {
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t;
        t.fill(kSkip);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
        // '-' and '_' share the values of '+' and '/', so one table reads both standard and
        // URL-safe text.
        t['-'] = 62;
        t['_'] = 63;
        return t;
    }();
    return table;
}

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they are written as U+FFFD
    // (EF BF BD).
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three-byte form: U+20AC gives E2 82 AC, from the top 4, middle 6 and low 6 bits.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string UrlEncode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The bytes must be unsigned: a negative char would make c >> 4 index outside kHexUpper.
    // Multi-byte UTF-8 is escaped byte by byte, so C3 A9 becomes %C3%A9.
    for (unsigned char c : bytes) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 15];
        }
    }
    return out;
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // The bounds tests make an escape cut off by the end of the text count as invalid. The
            // '%' is then kept and the characters after it are read normally, so "100%" and "%4G"
            // come out unchanged.
            int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            out += c;
        } else if (c == '+') {
            // Form encoding writes a space as '+'. UrlEncode writes a real plus as %2B, so its
            // output still decodes to the original.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Works in a single pass, so the '&' of an entity just written is not escaped again. Both quote
// characters are covered, which lets the result stand in an attribute quoted either way.
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    // The exact output length, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing low bytes count as zero. The single byte 4D becomes 4D0000, whose first two
        // 6-bit groups are 19 and 16, giving "TQ==".
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    const auto& table = Base64DecodeTable();
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t pending = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int8_t v = table[c];
        // Padding, line breaks and foreign characters are passed over wherever they stand; '='
        // does not end the decoding.
        if (v == kSkip) continue;
        // Old bits shifted out at the top were already written. For "TQ==" the two values give 12
        // bits, 4D0: the byte 4D goes out and the 4 bits left at the end are dropped.
        pending = (pending << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((pending >> bits) & 0xFF);
        }
    }
    return out;
}

std::string Base64UrlEncode(const std::string& bytes) {
    std::string out = Base64Encode(bytes);
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::u16string Utf8ToWide(const std::string& text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        int need;
        uint32_t cp;
        uint32_t minimum;
        // C0, C1 and F5 to FF can't begin valid UTF-8, and a stray continuation byte is no lead
        // either; each becomes one U+FFFD. minimum is the smallest value that needs this length,
        // used below to reject overlong forms such as E0 80 80.
        if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; minimum = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; minimum = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; minimum = 0x10000; }
        else { out += kReplacement; ++i; continue; }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n && (byte(j) & 0xC0) == 0x80) {
            cp = (cp << 6) | (byte(j) & 0x3F);
            ++j;
            ++got;
        }
        if (got < need || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += kReplacement;
            // A truncated sequence yields one U+FFFD: E2 82 41 gives U+FFFD, then 'A'. A complete
            // but forbidden one advances by a single byte, so ED A0 80 gives three.
            i = (got < need) ? j : i + 1;  // drop the broken sequence, never a following lead byte
            continue;
        }
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 less 10000 is F600, giving D83D and
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i = j;
    }
    return out;
}

std::string WideToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t u = text[i];
        // Only a high surrogate directly followed by a low one is joined, and the extra ++i
        // consumes the second unit. An unpaired surrogate becomes U+FFFD and the unit after it is
        // still read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace qv
