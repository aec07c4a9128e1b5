// app/language.h - the interface language: the query every view's start
// address carries ("lang=<setting>&sys=<system locale>") and the language the
// web context is created with.
//
// The two process-wide texts are written by DetectLanguage and read by the web
// view host, both on the user-interface thread.
#pragma once

#include <string>
#include <vector>

namespace qv {

class WebViewHost;

// Keeps, in order, only ASCII letters, digits, "-" and "_".
std::string SanitizeLocaleTag(const std::string& text);

// A POSIX locale name in the "ko-KR" form: "ko_KR.UTF-8@euro" -> "ko-KR",
// "en" -> "en"; "" for "", "C" and "POSIX". Not sanitised.
std::string PosixLocaleToTag(const std::string& locale);

// The user's interface locale from the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, in the "ko-KR" form; "en-US" when that names the
// C locale or nothing is set. Pure: the caller passes the three values.
std::string UiLocaleFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang);
std::string SystemUiLocale();  // the same, from this process's environment

struct LanguageChoice {
    std::string interfaceQuery;   // "lang=" + sanitised setting + "&sys=" + sanitised locale
    std::string webViewLanguage;  // "" for "system"; "zh-CN" for "zh-Hans", "zh-TW" for
                                  // "zh-Hant"; otherwise the setting, sanitised
};

LanguageChoice DecideLanguage(const std::string& languageSetting, const std::string& systemLocale);

// DecideLanguage with SystemUiLocale, kept as the process-wide choice.
void DetectLanguage(const std::string& languageSetting);
std::string InterfaceQuery();   // "" until DetectLanguage runs
std::string WebViewLanguage();  // likewise

// DetectLanguage, then every host that has a view loads its start address
// again (its page is not loaded until that navigation completes, so messages
// queue meanwhile). Hosts may be null. The web context keeps the language it
// was created with.
void ReloadLanguage(const std::string& languageSetting, const std::vector<WebViewHost*>& hosts);

}  // namespace qv
