// platform/crypto_linux.cpp - SHA-256 and random bytes through OpenSSL.
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qv {

// Both functions leave the work to one OpenSSL call and turn any result but its success value 1
// into an empty string, so a caller can check the length.
std::string Sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
        length != 32)
        return {};
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    // A count of zero skips the call and gives an empty string as well.
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return {};
    return out;
}

}  // namespace qv
