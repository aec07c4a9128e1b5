// CalDAV against the fake services server's canned /dav/ answers, for what
// no real server does on demand: the exact request bodies and headers, 404
// everywhere, 401 at the home step, redirect chains and the credentials
// they carry, https to http, absolute hrefs, property status, cut replies,
// failures of the calendar list, the presets.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "support/store_test.h"
#include "support/with_fake_services.h"
#include "sync/calendar_palette.h"
#include "sync/caldav_bodies.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_presets.h"
#include "sync/caldav_provider.h"
#include "sync/caldav_request.h"

namespace qv {
namespace {

using nlohmann::json;

const CalDavCredentials kCredentials{"user@dav.test", "pw"};

// The first value of a header in a logged request, or "<none>".
std::string LoggedHeader(const json& request, const std::string& name) {
    for (const json& pair : request["headers"])
        if (ToLower(pair[0].get<std::string>()) == ToLower(name)) return pair[1];
    return "<none>";
}

class CalDavCannedTest : public test::WithFakeServices<test::StoreTest> {
protected:
    test::FakeServices& Fake() { return *fake_; }
    std::string Url(const std::string& path) { return fake_->BaseUrl() + path; }
    std::string PlainUrl(const std::string& path) { return fake_->HttpBaseUrl() + path; }
    json Log() { return fake_->Requests(true); }
    void Seed(const json& data) { fake_->Call({{"cmd", "seed"}, {"service", "dav"}, {"data", data}}); }

    Account AddAccount() {
        Account account = AddCalDavAccount(Url("/dav/cal/"), kCredentials.username, kCredentials.password, "", db);
        Log();
        return account;
    }
    void Sync(Account& account) { CalDavProvider(db).Sync(account); }
    std::optional<Calendar> CalendarNamed(const Account& account, const std::string& path) {
        for (const Calendar& c : db.ListCalendars(account.id))
            if (c.remoteId == Url(path)) return c;
        return std::nullopt;
    }
    std::string SyncError(Account& account) {
        try {
            Sync(account);
        } catch (const RpcFailure& e) {
            return e.what();
        }
        return "<no failure>";
    }
};

TEST_F(CalDavCannedTest, RequestBodiesAndHeadersAreExact) {
    EXPECT_EQ(std::string(kCalDavPrincipalBody),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
              "<d:current-user-principal/></d:prop></d:propfind>");
    EXPECT_EQ(std::string(kCalDavHomeBody),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><c:calendar-home-set/></d:prop></d:propfind>");
    EXPECT_EQ(std::string(kCalDavCalendarListBody),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\" xmlns:cs=\"http://calendarserver.org/ns/\" "
              "xmlns:ic=\"http://apple.com/ns/ical/\"><d:prop><d:resourcetype/><d:displayname/><cs:getctag/>"
              "<ic:calendar-color/><c:supported-calendar-component-set/><d:current-user-privilege-set/>"
              "<c:calendar-timezone/></d:prop></d:propfind>");
    // 2026-12-26 minus 400 days is 2025-11-21; the time of day is dropped.
    const int64_t now = DaysFromCivil(2026, 12, 26) * 86400 + 23 * 3600;
    EXPECT_EQ(CalDavReportBody(now),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
              "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>"
              "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\">"
              "<c:time-range start=\"20251121T000000Z\"/></c:comp-filter></c:comp-filter></c:filter>"
              "</c:calendar-query>");

    Seed({{"calendars", {{{"name", "work"}, {"displayname", "Work"}, {"ctag", "1"}}}}});
    Account account = AddCalDavAccount(Url("/dav/cal/"), kCredentials.username, kCredentials.password, "", db);
    Sync(account);
    const json log = Log();
    ASSERT_EQ(log.size(), 4u);
    const struct {
        const char* method;
        const char* path;
        const char* depth;
        std::string body;
    } kExpected[] = {
        {"PROPFIND", "/dav/cal/", "0", kCalDavPrincipalBody},
        {"PROPFIND", "/dav/cal/", "0", kCalDavHomeBody},
        {"PROPFIND", "/dav/cal/", "1", kCalDavCalendarListBody},
        {"REPORT", "/dav/cal/work/", "1", CalDavReportBody(std::time(nullptr))},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i]["method"], kExpected[i].method);
        EXPECT_EQ(log[i]["path"], kExpected[i].path);
        EXPECT_EQ(log[i]["body"], kExpected[i].body);
        EXPECT_EQ(LoggedHeader(log[i], "Depth"), kExpected[i].depth);
        EXPECT_EQ(LoggedHeader(log[i], "Content-Type"), "application/xml; charset=utf-8");
        EXPECT_EQ(LoggedHeader(log[i], "Authorization"), "Basic dXNlckBkYXYudGVzdDpwdw==");
    }
}

TEST_F(CalDavCannedTest, DiscoveryFallbacksAndFailures) {
    // 404 everywhere: the address itself, after NormalizeFeedUrl.
    const std::string entered = "  webcal://127.0.0.1:" + std::to_string(Fake().HttpsPort()) + "/dav/404/x/ ";
    const CalDavDiscovery fallback = DiscoverCalDav(entered, kCredentials);
    EXPECT_EQ(fallback.principal, Url("/dav/404/x/"));
    EXPECT_EQ(fallback.home, Url("/dav/404/x/"));
    json log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["path"], "/dav/404/x/");
    EXPECT_EQ(log[1]["path"], "/.well-known/caldav");
    EXPECT_EQ(log[2]["path"], "/dav/404/x/");
    EXPECT_EQ(log[0]["scheme"], "https");

    // 401 on the first candidate: no second one is tried.
    Fault({{"method", "PROPFIND"}, {"path", "^/dav/cal/$"}, {"then", {{"status", 401}}}});
    try {
        DiscoverCalDav(Url("/dav/cal/"), kCredentials);
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "CalDAV authentication failed: check the username and (app) password");
    }
    EXPECT_EQ(Log().size(), 1u);

    // 401 only at the home step: the shorter text, and no account.
    try {
        AddCalDavAccount(Url("/dav/home401/"), kCredentials.username, kCredentials.password, "", db);
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "CalDAV authentication failed");
    }
    EXPECT_TRUE(db.ListAccounts().empty());
    Log();

    // Absolute hrefs are not redirects: they are used, with the credentials.
    const CalDavDiscovery absolute = DiscoverCalDav(Url("/dav/absolute/"), kCredentials);
    EXPECT_EQ(absolute.principal, PlainUrl("/dav/absolute-principal/"));
    EXPECT_EQ(absolute.home, PlainUrl("/dav/cal/"));
    log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["scheme"], "http");
    EXPECT_NE(LoggedHeader(log[1], "Authorization"), "<none>");
}

TEST_F(CalDavCannedTest, WebcalAddressIsDiscoveredOverHttpsAndKeptAsEntered) {
    const std::string entered = "webcal://127.0.0.1:" + std::to_string(Fake().HttpsPort()) + "/dav/cal/";
    const Account account = AddCalDavAccount(entered, "me", "pw", "", db);
    const Account stored = *db.GetAccount(account.id);
    EXPECT_EQ(stored.config["url"], entered);
    EXPECT_EQ(stored.config["principal"], Url("/dav/cal/"));
    EXPECT_EQ(stored.config["home"], Url("/dav/cal/"));
    for (const json& r : Log()) EXPECT_EQ(r["scheme"], "https");
}

TEST_F(CalDavCannedTest, RedirectsByHand) {
    // 301, 302, 307, 308 and another 301: the fifth comes back unchanged.
    HttpResponse r = CalDavRequest("PROPFIND", Url("/dav/chain/0/"), kCredentials, kCalDavPrincipalBody, "0");
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.Header("location"), "/dav/chain/5/");
    json log = Log();
    ASSERT_EQ(log.size(), 5u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i]["path"], "/dav/chain/" + std::to_string(i) + "/");
        EXPECT_EQ(log[i]["method"], "PROPFIND");  // method, body and headers on every hop
        EXPECT_EQ(log[i]["body"], kCalDavPrincipalBody);
        EXPECT_EQ(LoggedHeader(log[i], "Depth"), "0");
        EXPECT_NE(LoggedHeader(log[i], "Authorization"), "<none>");
    }
    // Four are followed.
    r = CalDavRequest("PROPFIND", Url("/dav/chain/1/"), kCredentials, kCalDavPrincipalBody, "0");
    EXPECT_EQ(r.status, 207);
    EXPECT_EQ(Log().size(), 5u);

    // https to http is returned as the response; nothing goes to the plain address.
    r = CalDavRequest("PROPFIND", Url("/dav/downgrade/"), kCredentials, kCalDavPrincipalBody, "0");
    EXPECT_EQ(r.status, 301);
    log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/dav/downgrade/");
}

TEST_F(CalDavCannedTest, CredentialsFollowOnlyToTheSameOrigin) {
    const std::string httpsPort = std::to_string(Fake().HttpsPort());
    const struct {
        std::string start;
        std::string location;
        bool credentials;
    } kCases[] = {
        {Url("/dav/r/"), "/dav/cal/", true},                                          // same origin
        {Url("/dav/r/"), "https://localhost:" + httpsPort + "/dav/cal/", false},     // another host
        {PlainUrl("/dav/r/"), Url("/dav/cal/"), false},                               // http to https, other port
        {PlainUrl("/dav/r/"), PlainUrl("/dav/cal/"), true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.start + " -> " + c.location);
        Fault({{"path", "^/dav/r/$"}, {"then", {{"action", "redirect"}, {"status", 307}, {"location", c.location}}}});
        const HttpResponse r = CalDavRequest("PROPFIND", c.start, kCredentials, kCalDavPrincipalBody, "0");
        EXPECT_EQ(r.status, 207);
        const json log = Log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_NE(LoggedHeader(log[0], "Authorization"), "<none>");
        EXPECT_EQ(LoggedHeader(log[1], "Authorization") != "<none>", c.credentials);
        EXPECT_EQ(log[1]["body"], kCalDavPrincipalBody);
    }
}

TEST_F(CalDavCannedTest, CalendarAcceptanceColoursAndPropertyStatus) {
    Seed({{"calendars",
           {{{"name", "alpha"}, {"displayname", "Alpha"}, {"color", "#AABBCCFF"},
             {"components", {"VEVENT", "VTODO"}}, {"privileges", {"read", "write"}}, {"ctag", "c1"}},
            {{"name", "todo"}, {"displayname", "Tasks"}, {"components", {"VTODO"}}},
            {{"name", "folder"}, {"calendar", false}},
            {{"name", "blank"}, {"displayname", "  "}, {"color", "red"}, {"privileges", {"read"}}},
            {{"name", "empty"}, {"components", json::array()}, {"color", ""}},
            {{"name", "content"}, {"privileges", {"read", "write-content"}}, {"color", "#123456"}},
            {{"name", "owner"}, {"privileges", {"read", "all"}}}}}});
    Account account = AddAccount();
    Sync(account);
    const struct {
        const char* path;
        const char* name;
        const char* color;
        bool readOnly;
    } kCases[] = {
        {"/dav/cal/alpha/", "Alpha", "#AABBCC", false},
        {"/dav/cal/blank/", "Calendar", kCalendarPalette[4], true},  // second accepted
        {"/dav/cal/empty/", "Calendar", kCalendarPalette[5], false},  // privileges only in a 404 propstat
        {"/dav/cal/content/", "Calendar", "#123456", false},
        {"/dav/cal/owner/", "Calendar", kCalendarPalette[7], false},  // fifth accepted
    };
    EXPECT_EQ(db.ListCalendars(account.id).size(), 5u);
    EXPECT_FALSE(CalendarNamed(account, "/dav/cal/todo/"));
    EXPECT_FALSE(CalendarNamed(account, "/dav/cal/folder/"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        const std::optional<Calendar> calendar = CalendarNamed(account, c.path);
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->name, c.name);
        EXPECT_EQ(calendar->color, c.color);
        EXPECT_EQ(calendar->readOnly, c.readOnly);
    }
    EXPECT_EQ(CalendarNamed(account, "/dav/cal/alpha/")->extra["ctagRemote"], "c1");
    EXPECT_EQ(CalendarNamed(account, "/dav/cal/empty/")->extra["ctagRemote"], "");

    // A local edit in the calendar whose privileges were answered with 404 is
    // uploaded, not dropped as if the calendar were read-only.
    Event local;
    local.calendarId = CalendarNamed(account, "/dav/cal/empty/")->id;
    local.uid = "kept";
    local.title = "Kept";
    local.start = std::time(nullptr) + 86400;
    local.end = local.start + 3600;
    local.dirty = true;
    db.SaveEvent(local);
    Sync(account);
    EXPECT_TRUE(Fake().State("dav")["resources"].contains("/dav/cal/empty/kept.ics"));
}

TEST_F(CalDavCannedTest, CalendarListFailuresAndCutReplies) {
    const std::string event =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270101T100000Z\r\nSUMMARY:E\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    json seed;
    seed["calendars"] = json::parse(R"([{"name": "a", "ctag": "1"}, {"name": "b", "ctag": "1"}])");
    seed["resources"]["/dav/cal/a/e.ics"]["data"] = event;
    Seed(seed);
    Account account = AddAccount();
    Sync(account);
    ASSERT_EQ(db.ListCalendars(account.id).size(), 2u);
    const Calendar a = *CalendarNamed(account, "/dav/cal/a/");
    ASSERT_EQ(db.ListEventsOfCalendar(a.id, false).size(), 1u);

    Fault({{"method", "PROPFIND"}, {"path", "^/dav/cal/$"}, {"then", {{"status", 500}, {"body", "broken"}}}});
    EXPECT_EQ(SyncError(account), "CalDAV calendar list: HTTP 500 broken");
    EXPECT_EQ(db.GetAccount(account.id)->status, "");

    Fault({{"method", "PROPFIND"}, {"path", "^/dav/cal/$"}, {"then", {{"status", 401}}}});
    EXPECT_EQ(SyncError(account), "CalDAV authentication failed");
    EXPECT_EQ(db.GetAccount(account.id)->status, "needAttention");
    EXPECT_EQ(db.ListCalendars(account.id).size(), 2u);

    // A calendar list cut short deletes nothing.
    Seed({{"cutList", true}});
    EXPECT_EQ(SyncError(account),
              "CalDAV calendar list: The server's reply was incomplete. Try again later.");
    EXPECT_EQ(db.ListCalendars(account.id).size(), 2u);

    // A REPORT cut short replaces nothing and stores no ctag.
    Seed({{"cutList", false},
          {"cutReport", true},
          {"calendars", {{{"name", "a"}, {"ctag", "2"}}, {{"name", "b"}, {"ctag", "1"}}}}});
    EXPECT_EQ(SyncError(account), "Fetching CalDAV events: The server's reply was incomplete. Try again later.");
    EXPECT_EQ(db.ListEventsOfCalendar(a.id, false).size(), 1u);
    EXPECT_EQ(db.GetCalendar(a.id)->syncToken, "1");

    // The truncated transfer itself (fewer bytes than announced) fails too.
    Seed({{"cutReport", false}});
    Fault({{"method", "REPORT"}, {"then", {{"action", "truncate"}}}});
    EXPECT_NE(SyncError(account).find("Fetching CalDAV events: "), std::string::npos);
    EXPECT_EQ(db.GetCalendar(a.id)->syncToken, "1");
    Sync(account);
    EXPECT_EQ(db.GetCalendar(a.id)->syncToken, "2");
}

TEST_F(CalDavCannedTest, PutNamesHeadersOrganizerAndDelete) {
    Seed({{"calendars", {{{"name", "noslash"}, {"href", "/dav/cal/noslash"}}}}});
    Account account = AddAccount();
    Sync(account);
    const Calendar calendar = *CalendarNamed(account, "/dav/cal/noslash");

    Event e;
    e.calendarId = calendar.id;
    e.uid = "a b/c";
    e.title = "Review";
    e.start = std::time(nullptr) + 86400;
    e.end = e.start + 3600;
    e.attendees = {Attendee{"guest@dav.test", "Guest"}};
    e.dirty = true;
    db.SaveEvent(e);
    Log();
    Sync(account);
    json log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1]["method"], "PUT");
    EXPECT_EQ(log[1]["path"], "/dav/cal/noslash/a-b-c.ics");
    EXPECT_EQ(LoggedHeader(log[1], "Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_EQ(LoggedHeader(log[1], "If-None-Match"), "*");
    EXPECT_EQ(LoggedHeader(log[1], "If-Match"), "<none>");
    EXPECT_EQ(LoggedHeader(log[1], "Depth"), "<none>");
    const std::string body = log[1]["body"];
    EXPECT_NE(body.find("ORGANIZER:mailto:user@dav.test"), std::string::npos) << body;
    const Event stored = *db.GetEvent(e.id);
    EXPECT_EQ(stored.etag, "\"1\"");
    EXPECT_EQ(stored.extra["href"], Url("/dav/cal/noslash/a-b-c.ics"));

    Event edited = stored;
    edited.title = "Review 2";
    edited.dirty = true;
    db.SaveEvent(edited);
    Sync(account);
    log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1]["path"], "/dav/cal/noslash/a-b-c.ics");
    EXPECT_EQ(LoggedHeader(log[1], "If-Match"), "\"1\"");
    EXPECT_EQ(LoggedHeader(log[1], "If-None-Match"), "<none>");

    Event gone = *db.GetEvent(e.id);
    gone.deleted = true;
    gone.dirty = true;
    db.SaveEvent(gone);
    Sync(account);
    log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1]["method"], "DELETE");
    EXPECT_EQ(log[1]["path"], "/dav/cal/noslash/a-b-c.ics");
    EXPECT_EQ(LoggedHeader(log[1], "If-Match"), gone.etag);
    EXPECT_EQ(log[1]["body"], "");
    EXPECT_FALSE(db.GetEvent(e.id));
    EXPECT_FALSE(Fake().State("dav")["resources"].contains("/dav/cal/noslash/a-b-c.ics"));

    // A failed PUT names the event.
    Event another = e;
    another.id.clear();
    another.uid = "x";
    another.title = "Budget";
    another.dirty = true;
    db.SaveEvent(another);
    Fault({{"method", "PUT"}, {"then", {{"status", 507}}}});
    EXPECT_EQ(SyncError(account).rfind("Saving CalDAV event (Budget): HTTP 507", 0), 0u);
    EXPECT_TRUE(db.GetEvent(another.id)->dirty);
}

TEST(CalDavResourceName, KeepsOnlyAsciiLettersDigitsDashAndUnderscore) {
    const struct {
        const char* uid;
        const char* name;
    } kCases[] = {
        {"a b/c", "a-b-c.ics"},
        {"Abc-09_z", "Abc-09_z.ics"},
        {"id@quorvanta", "id-quorvanta.ics"},
        {"../x", "---x.ics"},
        {"\xED\x9A\x8C", "---.ics"},  // every byte of a non-ASCII character
        {"", ".ics"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(CalDavResourceName(c.uid), c.name);
    }
}

TEST_F(CalDavCannedTest, PresetsInOrderWithTranslations) {
    SetTranslations({{"caldav.naverName", "네이버"}, {"caldav.customHelp", "직접 입력"}});
    const json presets = CalDavPresets();
    SetTranslations(json::object());
    const char* kIds[] = {"icloud", "naver", "fastmail", "yahoo", "posteo", "yandex", "custom"};
    ASSERT_EQ(presets.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(kIds[i]);
        const json& p = presets[i];
        EXPECT_EQ(p["id"], kIds[i]);
        const std::string url = p["url"];
        if (i == 6) {
            EXPECT_EQ(url, "");
        } else {
            EXPECT_EQ(url.rfind("https://", 0), 0u);
            EXPECT_EQ(url.back(), '/');
            EXPECT_EQ(url.find('/', 8), url.size() - 1);  // path "/"
        }
        EXPECT_EQ(p.size(), 4u);
    }
    EXPECT_EQ(presets[0]["name"], "iCloud");
    EXPECT_NE(presets[0]["help"].get<std::string>().find("App-Specific Passwords"), std::string::npos);
    EXPECT_EQ(presets[1]["name"], "네이버");
    EXPECT_EQ(presets[1]["help"],
              "Enter your Naver ID and password (an application password if 2-step verification is on).");
    EXPECT_EQ(presets[2]["help"], "Use a Fastmail app password.");
    EXPECT_EQ(presets[3]["name"], "Yahoo");
    EXPECT_NE(presets[4]["url"].get<std::string>().find(":8443/"), std::string::npos);
    EXPECT_EQ(presets[4]["help"], "");
    EXPECT_EQ(presets[5]["help"], "Use a Yandex app password.");
    EXPECT_EQ(presets[6]["name"], "Other CalDAV");
    EXPECT_EQ(presets[6]["help"], "직접 입력");
    EXPECT_EQ(CalDavPresets()[1]["name"], "Naver");  // translated at call time
}

}  // namespace
}  // namespace qv
