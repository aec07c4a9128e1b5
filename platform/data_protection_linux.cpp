// platform/data_protection_linux.cpp - per-user protection of secrets with
// AES-256-GCM. Blob layout before Base64: nonce (12) | ciphertext | tag (16).
//
// The key file is trusted only when it is a regular file of this user that
// nobody else can read; otherwise nothing is protected or unprotected (the
// callers then refuse to store the secret rather than keep it in clear).
#include "platform/data_protection.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "platform/crypto.h"
#include "platform/file_system.h"

namespace qv {
namespace {

// Turns a secret into Base64 text and back with a key that is read from disk, or created there, on
// first need. Both directions go through LoadKey, which keeps the key in the shared KeyState under
// its mutex and returns to the file only when the folder changes or the cache is empty. Helpers
// report failure as false or an empty string, and the size checks in DpapiProtect and
// DpapiUnprotect turn that into an empty result.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Goes into the tag but not into the blob, so both directions must pass the same bytes; changing
// it makes secrets stored earlier unreadable.
constexpr char kAssociatedData[] = "Quorvanta";

// The mutex guards all the other fields; loadedFrom has a meaning only while key is not empty.
struct KeyState {
    std::mutex mutex;
    std::string overrideDir;  // tests only
    std::string loadedFrom;   // folder the cached key came from
    std::string key;          // empty until loaded
};

KeyState& State() {
    static KeyState* state = new KeyState;  // leaked: secrets may be read at exit
    return *state;
}

bool ReadKeyFile(const std::string& path, std::string& key) {
    // O_NONBLOCK keeps the open from hanging on a FIFO at this path. The checks below use the
    // descriptor, so they apply to the very file that is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // Mode 0640 & 077 gives 040 and is refused, while 0600 gives 0 and passes. The exact size
    // rules out a partly written key.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
    std::string bytes(kKeySize, '\0');
    size_t done = 0;
    while (ok && done < kKeySize) {
        ssize_t got = read(fd, bytes.data() + done, kKeySize - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) ok = false;
        else done += static_cast<size_t>(got);
    }
    close(fd);
    if (ok) key = bytes;
    return ok;
}

// Creates the key exclusively; a concurrent creator wins and its key is read.
bool CreateKeyFile(const std::string& path, std::string& key) {
    // Drawn before the file is opened, so a failure here leaves no empty key file behind.
    std::string fresh = RandomBytes(kKeySize);
    if (fresh.size() != kKeySize) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EEXIST && ReadKeyFile(path, key);
    size_t done = 0;
    bool ok = true;
    while (done < kKeySize) {
        ssize_t put = write(fd, fresh.data() + done, kKeySize - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) { ok = false; break; }
        done += static_cast<size_t>(put);
    }
    // The key should reach the disk before anything is encrypted with it, since losing it would
    // make those secrets unreadable.
    ok = ok && fsync(fd) == 0;
    // close stands first in the expression so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    // A short file left here would fail ReadKeyFile's size check on later loads, and LoadKey would
    // then refuse to create a new one.
    if (!ok) {
        unlink(path.c_str());
        return false;
    }
    key = fresh;
    return true;
}

std::string LoadKey() {
    KeyState& state = State();
    // Held through the file work too, so threads of this process cannot race to create the key.
    std::lock_guard lock(state.mutex);
    std::string dir = state.overrideDir.empty() ? platform::XdgConfigHome() + "/Quorvanta"
                                                : state.overrideDir;
    if (!state.key.empty() && state.loadedFrom == dir) return state.key;
    state.key.clear();
    if (!platform::MakeDirs(dir, 0700)) return {};
    std::string path = dir + "/secret.key";
    std::string key;
    if (!ReadKeyFile(path, key)) {
        struct stat st {};
        // Creation is for an absent file only, because a new key could not open what the old one
        // sealed. lstat counts a dangling link as present.
        if (lstat(path.c_str(), &st) == 0) return {};  // present but not trustworthy
        if (!CreateKeyFile(path, key)) return {};
    }
    state.key = key;
    state.loadedFrom = dir;
    return key;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Standard padded Base64 (OpenSSL's codec: the platform layer stands below
// foundation and cannot use its encoder).
std::string EncodeBase64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the terminator
    // EVP_EncodeBlock writes: 33 bytes need 4 * 11 + 1 = 45. The resize drops that last one.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes),
                            static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0) return {};
    std::string out(3 * text.size() / 4 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(text),
                            static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes. For 32 bytes held in 44 characters
    // with one '=' it returns 33, and taking off the padding gives 32 again.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

}  // namespace

std::string DpapiProtect(const std::string& plain) {
    if (plain.empty()) return {};
    const std::string key = LoadKey();
    // Each call needs a new nonce: repeating one under the same key would break GCM's secrecy and
    // its tag.
    const std::string nonce = RandomBytes(kNonceSize);
    if (key.size() != kKeySize || nonce.size() != kNonceSize) return {};
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return {};
    std::string cipher(plain.size(), '\0');
    std::string tag(kTagSize, '\0');
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    // The order matters: cipher, nonce length, key with nonce, associated data, text, and the tag
    // only after the final step. sizeof minus one leaves out the terminator, 10 - 1 = 9 bytes.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kAssociatedData),
                          sizeof kAssociatedData - 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &length, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return {};
    return EncodeBase64(nonce + cipher + tag);
}

std::string DpapiUnprotect(const std::string& protectedText) {
    if (protectedText.empty()) return {};
    const std::string blob = DecodeBase64(protectedText);
    // Nonce and tag alone take 12 + 16 = 28 bytes; a 33-byte blob splits into 12, 5 and 16. Text
    // that is not Base64 arrives as an empty string and stops here.
    if (blob.size() < kNonceSize + kTagSize) return {};
    const std::string key = LoadKey();
    if (key.size() != kKeySize) return {};
    const std::string nonce = blob.substr(0, kNonceSize);
    const std::string cipher = blob.substr(kNonceSize, blob.size() - kNonceSize - kTagSize);
    std::string tag = blob.substr(blob.size() - kTagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return {};
    std::string plain(cipher.size(), '\0');
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The update step writes text before it is authenticated, so plain must not leave this
    // function until EVP_DecryptFinal_ex has matched the tag, which has to be set before that
    // call.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(kAssociatedData),
                          sizeof kAssociatedData - 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, Bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1)
        return {};  // wrong key, tampered or truncated
    return plain;
}

namespace testing {

void SetProtectionKeyDir(const std::string& dir) {
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    state.overrideDir = dir;
    // Clearing the key makes the next LoadKey read the file again even when the folder stays the
    // same.
    state.key.clear();
    state.loadedFrom.clear();
}

}  // namespace testing
}  // namespace qv
