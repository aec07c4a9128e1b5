// platform/zone_names.h - Windows key names <-> IANA ids, and zone display names.
// Backed by ICU's CLDR mapping (platform/zone_names_linux.cpp). Names only:
// offsets come from platform/zone_rules.h. Nothing here throws.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The two name translations, each absent (nullptr) when unavailable. Both
// answer "" for a name they do not know; neither ever fails otherwise.
struct ZoneNameApi {
    std::string (*windowsIdForIana)(const std::string& ianaId) = nullptr;    // "Asia/Seoul" -> "Korea Standard Time"
    std::string (*ianaForWindowsId)(const std::string& windowsId) = nullptr; // "Korea Standard Time" -> "Asia/Seoul"
};

// The translations in use: ICU's, unless a test replaced them.
ZoneNameApi IcuTimeZoneApi();

// One system zone: a Windows key name and the IANA zone CLDR gives as its
// representative (the "001" territory).
struct WindowsZone {
    std::string keyName;  // "Korea Standard Time"
    std::string ianaId;   // "Asia/Seoul"; CLDR's spelling, may be an old alias
};

// Every Windows key name ICU's mapping knows, sorted by key name. Independent
// of the test seam below: this is the machine's catalogue, not a translation.
std::vector<WindowsZone> ListWindowsZones();

// ICU's exemplar city for a zone in the default locale ("Seoul"); "" when ICU
// has none (Etc/ zones).
std::string ZoneExemplarCity(const std::string& ianaId);

namespace testing {
// Replaces the translations (an empty ZoneNameApi means "no ICU");
// RestoreIcuTimeZoneApi puts ICU back. Not for use while other threads convert.
void SetIcuTimeZoneApi(ZoneNameApi api);
void RestoreIcuTimeZoneApi();
}  // namespace testing

}  // namespace qv
