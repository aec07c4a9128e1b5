// foundation/protected_value.cpp - the "enc:" form and the decrypted-value cache.
#include "foundation/protected_value.h"

#include <mutex>
#include <unordered_map>

#include "foundation/db_error.h"

namespace qv {

ValueTransform ProtectHook;
ValueTransform UnprotectHook;

namespace {

constexpr const char kPrefix[] = "enc:";
constexpr size_t kPrefixLength = 4;
// (1) At most kCacheLimit + 1 entries: an insertion into a cache holding more
//     than kCacheLimit empties it first.
// (2) Only successful decryptions are kept.
constexpr size_t kCacheLimit = 512;

struct DecryptedCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> plainByStored;
};

DecryptedCache& Cache() {
    // Leaked on purpose: stores may still read during static destruction.
    static DecryptedCache* cache = new DecryptedCache;
    return *cache;
}

}  // namespace

std::string ProtectStoredValue(const std::string& plain) {
    if (!ProtectHook || plain.empty()) return plain;
    std::string sealed = ProtectHook(plain);
    if (sealed.empty()) throw DbError("cannot protect a secret value");
    return kPrefix + sealed;
}

std::optional<std::string> TryUnprotectStoredValue(const std::string& stored) {
    if (!IsProtectedValue(stored)) return stored;
    if (!UnprotectHook) return std::nullopt;
    DecryptedCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.plainByStored.find(stored);
        if (it != cache.plainByStored.end()) return it->second;
    }
    std::string plain = UnprotectHook(stored.substr(kPrefixLength));
    // Protection never produces "enc:" for an empty value, so "" is a failure.
    if (plain.empty()) return std::nullopt;
    {
        std::lock_guard lock(cache.mutex);
        if (cache.plainByStored.size() > kCacheLimit) cache.plainByStored.clear();
        cache.plainByStored.emplace(stored, plain);
    }
    return plain;
}

std::string UnprotectStoredValue(const std::string& stored) {
    return TryUnprotectStoredValue(stored).value_or(std::string());
}

bool IsProtectedValue(const std::string& text) {
    return text.compare(0, kPrefixLength, kPrefix) == 0;
}

bool IsProtectedSettingKey(const std::string& key) {
    return key == "googleClientId" || key == "googleClientSecret" || key == "microsoftClientId" ||
           key == "microsoftTenant";
}

void ClearDecryptedValueCache() {
    DecryptedCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.plainByStored.clear();
}

}  // namespace qv
