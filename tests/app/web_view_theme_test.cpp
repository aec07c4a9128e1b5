// tests/app/web_view_theme_test.cpp - theme, accent colour, language tags and
// "app.info", without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/app_info.h"
#include "app/language.h"
#include "app/theme.h"
#include "support/scoped_env.h"

namespace qv {
namespace {

using platform::DesktopAppearance;
using platform::Rgb;

// Checks how settings, desktop appearance and locale names become the exact values the web views
// work with: a dark flag, an accent colour, a language query and the "app.info" object. Most cases
// pass plain values and compare the result. DetectLanguage differs: it leaves its result for
// InterfaceQuery and WebViewLanguage to read, so it has to run before them. Where the environment
// matters, a ScopedEnv sets it, which keeps the machine's own locale and time zone out of the
// results.
TEST(Theme, DarkFromTheSettingOrTheDesktop) {
    DesktopAppearance dark;
    dark.prefersDark = true;
    const DesktopAppearance light;
    const struct {
        const char* setting;
        const DesktopAppearance* desktop;
        bool dark;
        int scheme;
    } kCases[] = {
        {"dark", &light, true, 2},   {"light", &dark, false, 1}, {"system", &dark, true, 0},
        {"system", &light, false, 0}, {"", &dark, true, 0},      {"Dark", &light, false, 0},  // exact words only
    };
    // "dark" and "light" override the desktop; other text, including the empty string, follows it
    // and gives scheme 0. "Dark" on a light desktop is therefore not dark.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(IsDarkTheme(c.setting, *c.desktop), c.dark);
        EXPECT_EQ(ColorSchemeForTheme(c.setting), c.scheme);
    }
}

TEST(Theme, AccentIsSevenCharactersUpperCase) {
    EXPECT_EQ(FormatAccentColor({0x4F, 0x7C, 0xF7}), "#4F7CF7");
    EXPECT_EQ(FormatAccentColor({0, 5, 10}), "#00050A");  // leading zeros kept
    EXPECT_EQ(FormatAccentColor({255, 255, 255}), "#FFFFFF");

    DesktopAppearance none;
    // Without an accent from the desktop, a fixed default colour is returned, so callers always
    // get a usable value.
    EXPECT_EQ(GetAccentColorHex(none), "#4F7CF7");
    DesktopAppearance some;
    some.accent = Rgb{0x12, 0xAB, 0x0C};
    EXPECT_EQ(GetAccentColorHex(some), "#12AB0C");

    // The text can be compared directly because nlohmann::json keeps object keys sorted, which
    // puts "accent" before "dark" whatever the order of insertion.
    EXPECT_EQ(ThemeChangedPayload(true, "#12AB0C").dump(), R"({"accent":"#12AB0C","dark":true})");
}

TEST(Theme, DesktopAnswers) {
    const auto accent = platform::AccentFromUnitChannels(1.0, 0.5, 0.0);
    ASSERT_TRUE(accent);
    // The middle channel shows the rounding: 0.5 * 255 is 127.5, which goes up to 128, or 0x80.
    // Cutting it off would give 7F.
    EXPECT_EQ(FormatAccentColor(*accent), "#FF8000");
    EXPECT_FALSE(platform::AccentFromUnitChannels(-0.1, 0, 0));  // the portal's "unset" is out of range
    EXPECT_FALSE(platform::AccentFromUnitChannels(0, 1.5, 0));
    // NaN needs its own case because it compares false with every number, so a test for "below 0
    // or above 1" alone would let it through.
    EXPECT_FALSE(platform::AccentFromUnitChannels(0, 0, std::numeric_limits<double>::quiet_NaN()));

    EXPECT_EQ(platform::PrefersDarkFromPortalScheme(1), true);
    EXPECT_EQ(platform::PrefersDarkFromPortalScheme(2), false);
    // No preference and unknown numbers give nullopt rather than false, so a caller can tell "no
    // answer" from "light".
    EXPECT_EQ(platform::PrefersDarkFromPortalScheme(0), std::nullopt);
    EXPECT_EQ(platform::PrefersDarkFromPortalScheme(7), std::nullopt);

    // The word "dark" counts in either case, but only after a separator: "Darkness" and a bare
    // "dark" are not dark themes.
    for (const char* name : {"Adwaita-dark", "Yaru-Dark", "Adwaita:dark"}) EXPECT_TRUE(platform::GtkThemeNameIsDark(name)) << name;
    for (const char* name : {"Adwaita", "Darkness", "dark", ""}) EXPECT_FALSE(platform::GtkThemeNameIsDark(name)) << name;
}

TEST(Language, LocaleTags) {
    const struct {
        const char* in;
        const char* tag;
    } kPosix[] = {
        {"ko_KR.UTF-8", "ko-KR"}, {"en_US", "en-US"}, {"de_DE@euro", "de-DE"}, {"sr_RS.UTF-8@latin", "sr-RS"},
        {"ja", "ja"},             {"C", ""},          {"C.UTF-8", ""},         {"POSIX", ""},
        {"", ""},
    };
    // The codeset and modifier are cut off and "_" becomes "-". "C" and "POSIX" name no language,
    // so they give an empty tag, and UiLocaleFromEnvironment then ends at "en-US".
    for (const auto& c : kPosix) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(PosixLocaleToTag(c.in), c.tag);
    }
    EXPECT_EQ(SanitizeLocaleTag("ko-KR"), "ko-KR");
    EXPECT_EQ(SanitizeLocaleTag("zh_Hant-TW"), "zh_Hant-TW");
    // Characters that could end or extend a query parameter are dropped, not escaped, along with
    // non-ASCII bytes and white space. The remaining letters close up.
    EXPECT_EQ(SanitizeLocaleTag("en&sys=x#/y?<z>\xED\x95\x9C \n"), "ensysxyz");

    // The first argument that is set wins, and an empty string counts as unset, just like null.
    EXPECT_EQ(UiLocaleFromEnvironment("ko_KR.UTF-8", "en_US.UTF-8", "de_DE"), "ko-KR");
    EXPECT_EQ(UiLocaleFromEnvironment("", "ja_JP.UTF-8", "de_DE"), "ja-JP");
    EXPECT_EQ(UiLocaleFromEnvironment(nullptr, nullptr, "de_DE.UTF-8"), "de-DE");
    EXPECT_EQ(UiLocaleFromEnvironment(nullptr, nullptr, "C.UTF-8"), "en-US");
    EXPECT_EQ(UiLocaleFromEnvironment(nullptr, nullptr, nullptr), "en-US");
}

TEST(Language, QueryAndWebViewLanguage) {
    const struct {
        const char *setting, *query, *webView;
    } kCases[] = {
        {"system", "lang=system&sys=ko-KR", ""},
        {"zh-Hans", "lang=zh-Hans&sys=ko-KR", "zh-CN"},
        {"zh-Hant", "lang=zh-Hant&sys=ko-KR", "zh-TW"},
        {"en", "lang=en&sys=ko-KR", "en"},
        {"ko&sys=evil#x", "lang=kosysevilx&sys=ko-KR", "kosysevilx"},
    };
    // The setting is cleaned before it enters the query, so "ko&sys=evil#x" cannot add a second
    // "sys" parameter. "system" leaves the web view language empty, and the two Chinese script
    // tags become region tags.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        const LanguageChoice choice = DecideLanguage(c.setting, "ko-KR");
        EXPECT_EQ(choice.interfaceQuery, c.query);
        EXPECT_EQ(choice.webViewLanguage, c.webView);
    }
    EXPECT_EQ(DecideLanguage("en", "ko-KR<x>").interfaceQuery, "lang=en&sys=ko-KRx");

    // LC_ALL outranks the other locale variables, so setting it alone fixes the detected system
    // language.
    test::ScopedEnv lcAll("LC_ALL", "ko_KR.UTF-8");
    DetectLanguage("zh-Hans");
    EXPECT_EQ(InterfaceQuery(), "lang=zh-Hans&sys=ko-KR");
    EXPECT_EQ(WebViewLanguage(), "zh-CN");
}

TEST(AppInfo, MembersForTheCallingWindow) {
    // Seoul is nine hours ahead of UTC, so 16:30 becomes 01:30 on the next day. The zone must be
    // set before GetAppInfo works out "today".
    test::ScopedEnv tz("TZ", "Asia/Seoul");
    AppInfoFacts facts;
    facts.dark = true;
    facts.dataDir = "/home/u/.local/share/Quorvanta";
    facts.associations = true;
    // 2024-03-15T16:30:00Z is already the 16th in Seoul.
    const nlohmann::json widget = GetAppInfo("widget", "w-7", facts, 1710520200);
    // The object is const, and operator[] on a const json must not be given a missing key: it
    // cannot insert a null there, and the behaviour is undefined.
    EXPECT_EQ(widget["version"], "1.0.0.0");
    EXPECT_EQ(widget["kind"], "widget");
    EXPECT_EQ(widget["widgetId"], "w-7");
    EXPECT_EQ(widget["dark"], true);
    EXPECT_EQ(widget["accent"].get<std::string>().size(), 7u);
    EXPECT_EQ(widget["tz"], "Asia/Seoul");
    EXPECT_EQ(widget["dataDir"], facts.dataDir);
    EXPECT_EQ(widget["runAtStartup"], false);
    EXPECT_EQ(widget["associations"], true);
    EXPECT_EQ(widget["today"], "2024-03-16");
    EXPECT_EQ(widget["legacyOs"], false);
    // The count equals the number of members checked above, so adding a member to "app.info" fails
    // here until this test covers it.
    EXPECT_EQ(widget.size(), 11u);

    const nlohmann::json main = GetAppInfo("main", "", facts, 1710520200);
    EXPECT_EQ(main["kind"], "main");
    EXPECT_EQ(main["widgetId"], "");
    EXPECT_EQ(GetAppVersion(), GetAppVersion());
}

}  // namespace
}  // namespace qv
