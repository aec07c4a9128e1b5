// sync/caldav_presets.cpp - CalDavPresets.
#include "sync/caldav_presets.h"

#include <string>

#include "foundation/translations.h"

namespace qv {
namespace {

// Builds the list of server presets as JSON, one object per call of Preset, appended in display
// order. Each object carries all four keys, with an empty string where a preset has no address or
// no help, so a reader of the list need not test for missing members. The translated texts are
// looked up while the list is being built, so a list that is kept does not follow a later change
// of language.
nlohmann::json Preset(const char* id, const std::string& name, const char* url, const std::string& help) {
    nlohmann::json preset = nlohmann::json::object();
    preset["id"] = id;
    preset["name"] = name;
    preset["url"] = url;
    preset["help"] = help;
    return preset;
}

}  // namespace

nlohmann::json CalDavPresets() {
    // The order of the presets is fixed; the members of each object are kept
    // in the JSON library's own (sorted) order.
    nlohmann::json presets = nlohmann::json::array();
    presets.push_back(Preset("icloud", "iCloud", "https://caldav.icloud.com/",
                             Tr("caldav.icloudHelp",
                                "Use your Apple ID and an app-specific password (appleid.apple.com > "
                                "Sign-In and Security > App-Specific Passwords).")));
    // The name goes through Tr here, unlike the literal names of its neighbours; the id is never
    // translated, so use the id to recognize a preset.
    presets.push_back(Preset("naver", Tr("caldav.naverName", "Naver"), "https://caldav.calendar.naver.com/",
                             Tr("caldav.naverHelp", "Enter your Naver ID and password (an application "
                                                    "password if 2-step verification is on).")));
    presets.push_back(Preset("fastmail", "Fastmail", "https://caldav.fastmail.com/",
                             Tr("caldav.fastmailHelp", "Use a Fastmail app password.")));
    presets.push_back(Preset("yahoo", "Yahoo", "https://caldav.calendar.yahoo.com/",
                             Tr("caldav.yahooHelp", "Use a Yahoo app password.")));
    // Its address names a port, 8443, which has to stay in the URL, and its help is empty.
    presets.push_back(Preset("posteo", "Posteo", "https://posteo.de:8443/", ""));
    presets.push_back(Preset("yandex", "Yandex", "https://caldav.yandex.ru/",
                             Tr("caldav.yandexHelp", "Use a Yandex app password.")));
    // The empty address marks the entry for which the user has to supply the server.
    presets.push_back(Preset("custom", Tr("caldav.customName", "Other CalDAV"), "",
                             Tr("caldav.customHelp", "Enter the address of a CalDAV server such as "
                                                     "Nextcloud, Synology or Radicale.")));
    return presets;
}

}  // namespace qv
