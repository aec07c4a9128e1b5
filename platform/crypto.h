// platform/crypto.h - SHA-256 and random bytes (OpenSSL).
#pragma once

#include <cstddef>
#include <string>

namespace qv {

std::string Sha256(const std::string& bytes);   // 32 raw bytes; "" when the digest is unavailable
std::string RandomBytes(std::size_t count);     // cryptographically strong; "" on failure

}  // namespace qv
