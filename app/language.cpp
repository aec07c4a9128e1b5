// app/language.cpp - language decision and the reload after a change.
#include "app/language.h"

#include <cstdlib>

#include "app/web_view_host.h"

namespace qv {
namespace {

// Touched on the user-interface thread only.
LanguageChoice& CurrentChoice() {
    // Built on the first call with both texts empty, and replaced as a whole by DetectLanguage.
    static LanguageChoice choice;
    return choice;
}

}  // namespace

std::string SanitizeLocaleTag(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Plain ASCII ranges, so the C locale has no say. Since "&" and "=" are dropped, a setting
        // cannot add a parameter to the query: "ko&x=1" becomes "kox1".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        if (keep) out += c;
    }
    return out;
}

std::string PosixLocaleToTag(const std::string& locale) {
    // Without "." or "@" the search gives npos, and substr then keeps the whole name.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return "";
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

std::string UiLocaleFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // An empty variable counts as unset, but a C locale ends the search: LC_ALL=C with
        // LANG=ko_KR gives "en-US", not "ko-KR".
        if (!value || !*value) continue;
        const std::string tag = PosixLocaleToTag(value);
        return tag.empty() ? "en-US" : tag;
    }
    return "en-US";
}

std::string SystemUiLocale() {
    return UiLocaleFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                   std::getenv("LANG"));
}

LanguageChoice DecideLanguage(const std::string& languageSetting, const std::string& systemLocale) {
    LanguageChoice choice;
    choice.interfaceQuery =
        "lang=" + SanitizeLocaleTag(languageSetting) + "&sys=" + SanitizeLocaleTag(systemLocale);
    // Only the web view's language is mapped. For "zh-Hans" the query still says lang=zh-Hans
    // while the web view gets "zh-CN".
    if (languageSetting == "system") choice.webViewLanguage = "";
    else if (languageSetting == "zh-Hans") choice.webViewLanguage = "zh-CN";
    else if (languageSetting == "zh-Hant") choice.webViewLanguage = "zh-TW";
    else choice.webViewLanguage = SanitizeLocaleTag(languageSetting);
    return choice;
}

void DetectLanguage(const std::string& languageSetting) {
    CurrentChoice() = DecideLanguage(languageSetting, SystemUiLocale());
}

std::string InterfaceQuery() { return CurrentChoice().interfaceQuery; }
std::string WebViewLanguage() { return CurrentChoice().webViewLanguage; }

void ReloadLanguage(const std::string& languageSetting, const std::vector<WebViewHost*>& hosts) {
    // Must come before the navigation, because the start address carries the query stored here.
    DetectLanguage(languageSetting);
    for (WebViewHost* host : hosts)
        if (host && host->HasView()) host->NavigateToStart();
}

}  // namespace qv
