// platform/zone_names_linux.cpp - zone name translations and display names from ICU.
// ICU's own zone rules are never used here: its bundled tz data is older than
// the system's.

#include "platform/zone_names.h"

#include <unicode/locid.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace qv {
namespace {

constexpr int32_t kBufferUnits = 128;  // ICU writes at most kBufferUnits - 1

std::string ToUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU reads a name only up to a NUL; such a name is no zone name at all.
bool HasControlCharacter(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// An unknown name comes back as length 0 with no error code: check both.
std::string IcuWindowsIdForIana(const std::string& ianaId) {
    if (HasControlCharacter(ianaId)) return {};
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(ianaId);
    UChar buffer[kBufferUnits] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getWindowsTimeZoneID(name.getBuffer(), name.length(), buffer,
                                               kBufferUnits - 1, &status);
    if (U_FAILURE(status) || length < 1 || length >= kBufferUnits) return {};
    return ToUtf8(icu::UnicodeString(buffer, length));
}

std::string IcuIanaForWindowsId(const std::string& windowsId) {
    if (HasControlCharacter(windowsId)) return {};
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(windowsId);
    UChar buffer[kBufferUnits] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucal_getTimeZoneIDForWindowsID(name.getBuffer(), name.length(), nullptr,
                                                    buffer, kBufferUnits - 1, &status);
    if (U_FAILURE(status) || length < 1 || length >= kBufferUnits) return {};
    return ToUtf8(icu::UnicodeString(buffer, length));
}

constexpr ZoneNameApi kIcuApi{&IcuWindowsIdForIana, &IcuIanaForWindowsId};

// Two plain pointers, swapped whole only by tests.
std::atomic<std::string (*)(const std::string&)> gWindowsIdForIana{kIcuApi.windowsIdForIana};
std::atomic<std::string (*)(const std::string&)> gIanaForWindowsId{kIcuApi.ianaForWindowsId};

}  // namespace

ZoneNameApi IcuTimeZoneApi() {
    return ZoneNameApi{gWindowsIdForIana.load(std::memory_order_acquire),
                       gIanaForWindowsId.load(std::memory_order_acquire)};
}

std::vector<WindowsZone> ListWindowsZones() {
    std::set<std::string> keys;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return {};
    while (const icu::UnicodeString* id = ids->snext(status)) {
        if (U_FAILURE(status)) break;
        std::string key = IcuWindowsIdForIana(ToUtf8(*id));
        if (!key.empty()) keys.insert(key);
    }
    std::vector<WindowsZone> zones;
    for (const std::string& key : keys) {
        std::string iana = IcuIanaForWindowsId(key);
        if (!iana.empty()) zones.push_back({key, iana});
    }
    return zones;
}

std::string ZoneExemplarCity(const std::string& ianaId) {
    static std::once_flag once;
    static icu::TimeZoneNames* names = nullptr;  // leaked: lives as long as the process
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        names = icu::TimeZoneNames::createInstance(icu::Locale::getDefault(), status);
        if (U_FAILURE(status)) {
            delete names;
            names = nullptr;
        }
    });
    if (!names) return {};
    icu::UnicodeString city;
    names->getExemplarLocationName(icu::UnicodeString::fromUTF8(ianaId), city);
    return ToUtf8(city);
}

namespace testing {

void SetIcuTimeZoneApi(ZoneNameApi api) {
    gWindowsIdForIana.store(api.windowsIdForIana, std::memory_order_release);
    gIanaForWindowsId.store(api.ianaForWindowsId, std::memory_order_release);
}

void RestoreIcuTimeZoneApi() { SetIcuTimeZoneApi(kIcuApi); }

}  // namespace testing
}  // namespace qv
