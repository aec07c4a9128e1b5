// foundation/encoding.h - URL, XML and Base64 encodings and the UTF-8/UTF-16 boundary.
// Decoders never fail: broken input is skipped, copied or replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

std::string UrlEncode(const std::string& bytes);  // unreserved stay, the rest %XX (uppercase); space -> %20
std::string UrlDecode(const std::string& text);   // %xx of either case, '+' -> space, broken escapes copied
std::string XmlEscape(const std::string& text);   // & < > " ' as entities

std::string Base64Encode(const std::string& bytes);     // RFC 4648, padded
std::string Base64Decode(const std::string& text);      // both alphabets, foreign characters skipped
std::string Base64UrlEncode(const std::string& bytes);  // base64url, unpadded

// Invalid sequences become U+FFFD; never fail.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
// Appends one code point; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace qv
