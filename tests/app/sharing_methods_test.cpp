// tests/app/sharing_methods_test.cpp - the sharing methods through the
// bridge against the fake's Google Calendar and Graph: the panel's object
// by provider, ownership and network state; adding, changing and removing
// people and the public switch; and the refusals in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/account_methods_fixture.h"

namespace qv {
namespace {

using nlohmann::json;

// Sends calendars.sharing requests through the bridge and checks both the reply and what the fake
// server holds afterwards. SetUp gives every SharingMethods test the same calendars: an owned and
// a read-only Google one, an Outlook one, and local, CalDAV and webcal ones that the fake does not
// serve. A test seeds the fake or sets the network state, calls a method through Result or Error,
// then reads the server side back with GoogleRules or Permissions. Those two look only at kTeam
// and cal-1, so changes to other calendars go unnoticed there.
constexpr char kTeam[] = "team@group.example.com";

class SharingMethods : public test::AccountMethodsTest {
protected:
    void SetUp() override {
        AccountMethodsTest::SetUp();
        qv::testing::SetProviderFactory(nullptr);  // the real providers, against the fake
        Fake();
        AddSignedIn("g", "google", "user@example.com");
        AddSignedIn("ms", "microsoft", "user@example.test");
        AddCalendarOf("g-team", "g", kTeam);
        // The false here is what makes the panel answer canShare false for this calendar, although
        // its account is signed in just like the owner's.
        AddCalendarOf("g-read", "g", "other@group.example.com", false);
        AddCalendarOf("ms-cal", "ms", "cal-1");
        // Graph must know cal-1 or requests for ms-cal would fail; the ms-gone calendar of a later
        // test is left out here on purpose and gets a 404.
        Fake().Seed("graph", {{"calendars", {{{"id", "cal-1"}, {"name", "Calendar"}}}}});
        AddAccount("local", "local");
        AddCalendarOf("mine", "local");
        Account dav = AddAccount("dav", "caldav");
        AddCalendarOf("dav-cal", "dav", "/user/cal/");
        Account web = AddAccount("web", "webcal");
        // The address is set on the returned account, so it has to be saved again before the
        // methods can read it; get hands it back as subscribeUrl.
        web.config = {{"url", "https://127.0.0.1:9/team.ics"}};
        db.SaveAccount(web);
        AddCalendarOf("web-cal", "web");
    }
    // An access rule in Google's form. Its id is "user:" plus the address, the same text the tests
    // pass as shareId when they update or remove a person.
    static json Rule(const std::string& email, const std::string& role) {
        return {{"id", "user:" + email}, {"role", role}, {"scope", {{"type", "user"}, {"value", email}}}};
    }
    // Asks the fake anew on each call. A calendar without rules gives an empty array instead of
    // throwing, so tests can check for "nobody" directly.
    json GoogleRules() { return Fake().State("google_calendar").at("acl").value(kTeam, json::array()); }
    json Permissions() { return Fake().State("graph").at("permissions").value("cal-1", json::array()); }
    std::vector<std::string> PermissionEmails() {
        std::vector<std::string> emails;
        for (const json& p : Permissions()) emails.push_back(p.at("emailAddress").at("address"));
        return emails;
    }
};

TEST_F(SharingMethods, GetForAnOwnedGoogleCalendar) {
    Fake().Seed("google_calendar", {{"acl", {{kTeam, {Rule("a@example.com", "writer")}}}}});
    // Publish settings are stored under the local calendar id, not the provider's, and carry a sig
    // that must not reach the page.
    db.SetSetting("publish", {{"g-team", {{"path", "/tmp/x.ics"}, {"mode", "busy"}, {"sig", "abc"}}}});
    const json got = Result("calendars.sharing.get", {{"id", "g-team"}});
    EXPECT_EQ(got.at("calendarId"), "g-team");
    EXPECT_EQ(got.at("provider"), "google");
    EXPECT_EQ(got.at("canShare"), true);
    ASSERT_TRUE(got.at("sharing").is_object()) << got.dump();
    EXPECT_EQ(got.at("sharing").at("entries").size(), 1u);
    EXPECT_EQ(got.at("sharing").at("entries")[0].at("email"), "a@example.com");
    EXPECT_EQ(got.at("publish"), (json{{"path", "/tmp/x.ics"}, {"mode", "busy"}})) << "without its signature";
    const std::string encoded = "team%40group.example.com";
    EXPECT_EQ(got.at("publicIcs").get<std::string>().rfind("https://", 0), 0u);
    EXPECT_TRUE(got.at("publicIcs").get<std::string>().ends_with("/calendar/ical/" + encoded + "/public/basic.ics"));
    EXPECT_TRUE(got.at("publicWeb").get<std::string>().ends_with("/calendar/embed?src=" + encoded));
    EXPECT_TRUE(got.at("manageUrl").get<std::string>().ends_with("/calendar/r/settings"));
}

// Each get shows one reason for a missing people list: not the owner, a failed request, a provider
// without sharing, or no network. Offline comes last so that the calls before it run with the
// network as SetUp left it.
TEST_F(SharingMethods, GetByOwnershipNetworkAndProvider) {
    const json readOnly = Result("calendars.sharing.get", {{"id", "g-read"}});
    EXPECT_EQ(readOnly.at("canShare"), false);
    EXPECT_TRUE(readOnly.at("sharing").is_null());
    EXPECT_TRUE(readOnly.at("publish").is_null());
    // The addresses are built without asking the server for its rules, so a reader gets them too.
    for (const char* address : {"publicIcs", "publicWeb", "manageUrl"}) EXPECT_TRUE(readOnly.contains(address));

    // A calendar the server no longer knows: the panel still opens.
    AddCalendarOf("ms-gone", "ms", "cal-gone");
    const json failed = Result("calendars.sharing.get", {{"id", "ms-gone"}});
    // Ownership decides canShare, not the outcome of the request: a failure leaves sharing null
    // and puts its text, with the status, in sharingError.
    EXPECT_EQ(failed.at("canShare"), true);
    EXPECT_TRUE(failed.at("sharing").is_null());
    EXPECT_NE(failed.at("sharingError").get<std::string>().find("404"), std::string::npos);
    EXPECT_TRUE(failed.at("manageUrl").get<std::string>().ends_with("/calendar/options/calendar/SharedCalendars"));

    const json web = Result("calendars.sharing.get", {{"id", "web-cal"}});
    EXPECT_EQ(web.at("canShare"), false);
    EXPECT_EQ(web.at("subscribeUrl"), "https://127.0.0.1:9/team.ics");
    EXPECT_EQ(Result("calendars.sharing.get", {{"id", "mine"}}).at("provider"), "local");
    EXPECT_EQ(Error("calendars.sharing.get", {{"id", "nothing"}}), "calendar not found");

    SetSystemOnline(false);
    // Empties the fake's request log, so that the empty list below proves the offline get sent
    // nothing.
    Fake().Requests(true);
    const json offline = Result("calendars.sharing.get", {{"id", "g-team"}});
    EXPECT_EQ(offline.at("canShare"), true);
    EXPECT_EQ(offline.at("offline"), true);
    EXPECT_TRUE(offline.at("sharing").is_null());
    EXPECT_TRUE(Fake().Requests().empty());
}

TEST(OutlookSharingPage, ConsumerAndWorkAddresses) {
    const struct {
        const char* address;
        bool consumer;
    } kCases[] = {
        {"a@hotmail.example", true}, {"a@LIVE.example", true}, {"a@example.test", false},
        {"a@notlive.example", false}, {"no-at-sign", false},   {"", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(OutlookSharingPage(c.address).find("/calendar/0/options/") != std::string::npos, c.consumer)
            << c.address;
}

// Rows that break two rules at once fix the order. An unknown calendar with a blank address
// reports the address, so that is checked before the lookup; the CalDAV calendar offline reports
// the network, and only online that it cannot be shared.
TEST_F(SharingMethods, AddRefusalsInTheirOrder) {
    const std::string invalid = "Enter a valid e-mail address";
    const std::string unsupported = "This calendar cannot be shared from Quorvanta";
    const std::string offline = "You're offline. Connect to the internet and try again.";
    const struct {
        const char* id;
        const char* email;
        bool online;
        std::string error;
    } kCases[] = {
        {"g-team", "no-at-sign", true, invalid},
        {"nothing", "  ", true, invalid},
        {"nothing", "a@example.com", true, "calendar not found"},
        {"mine", "a@example.com", true, unsupported},
        {"dav-cal", "a@example.com", false, offline},
        {"dav-cal", "a@example.com", true, unsupported},
        {"g-team", "a@example.com", false, offline},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.email);
        // Set for every row, since dav-cal is tried offline and then online, and one row's state
        // must not leak into the next.
        SetSystemOnline(c.online);
        EXPECT_EQ(Error("calendars.sharing.add", {{"id", c.id}, {"email", c.email}}), c.error);
    }
    EXPECT_TRUE(GoogleRules().empty());
}

TEST_F(SharingMethods, GoogleAddUpdateRemoveAndPublic) {
    // Drops what the page received during SetUp, so the check for events at the end covers only
    // the calls below.
    page.received.clear();
    EXPECT_EQ(Result("calendars.sharing.add", {{"id", "g-team"}, {"email", "  ann@example.com "}}), true);
    ASSERT_EQ(GoogleRules().size(), 1u);
    EXPECT_EQ(GoogleRules()[0].at("scope").at("value"), "ann@example.com") << "trimmed";
    // No role was sent, so reader is the default for a new person.
    EXPECT_EQ(GoogleRules()[0].at("role"), "reader");

    EXPECT_EQ(Result("calendars.sharing.update",
                     {{"id", "g-team"}, {"email", "ann@example.com"}, {"role", "write"}, {"shareId", "user:ann@example.com"}}),
              true);
    ASSERT_EQ(GoogleRules().size(), 1u) << "the rule changed in place";
    // The panel's "write" is stored as Google's "writer".
    EXPECT_EQ(GoogleRules()[0].at("role"), "writer");

    EXPECT_EQ(Result("calendars.sharing.setPublic", {{"id", "g-team"}, {"role", "read"}}), true);
    EXPECT_EQ(Result("calendars.sharing.get", {{"id", "g-team"}}).at("sharing").at("public"), "read");
    // An empty role switches public access off, and get reports it as an empty string, not as
    // null.
    EXPECT_EQ(Result("calendars.sharing.setPublic", {{"id", "g-team"}, {"role", ""}}), true);
    EXPECT_EQ(Result("calendars.sharing.get", {{"id", "g-team"}}).at("sharing").at("public"), "");

    EXPECT_EQ(Result("calendars.sharing.remove", {{"id", "g-team"}, {"shareId", "user:ann@example.com"}}), true);
    // Ann was the last entry, so an empty list also shows that switching public access off left no
    // rule behind.
    EXPECT_TRUE(GoogleRules().empty());
    Settle();
    EXPECT_TRUE(EventNames().empty()) << "the panel asks again; nothing is broadcast";
}

// Outlook's update makes a new permission and then deletes the old one. If the first step fails,
// the person keeps the access they had; the other order could leave them with none.
TEST_F(SharingMethods, OutlookUpdateAddsTheNewPermissionBeforeRemovingTheOld) {
    EXPECT_EQ(Result("calendars.sharing.add", {{"id", "ms-cal"}, {"email", "bob@example.test"}}), true);
    ASSERT_EQ(PermissionEmails(), std::vector<std::string>{"bob@example.test"});
    const std::string oldId = Permissions()[0].at("id");

    // The new permission cannot be made: the old one stays.
    Fake().Call({{"cmd", "fault"}, {"method", "POST"}, {"path", "calendarPermissions"}, {"then", {{"status", 500}}}});
    // Only the presence of an error matters here, not its text. The fault does not outlast this
    // part: the valid update further down gets through without anything being reset.
    EXPECT_FALSE(Error("calendars.sharing.update",
                       {{"id", "ms-cal"}, {"email", "bob@example.test"}, {"role", "write"}, {"shareId", oldId}})
                     .empty());
    EXPECT_EQ(PermissionEmails(), std::vector<std::string>{"bob@example.test"});
    EXPECT_EQ(Permissions()[0].at("id"), oldId);

    // A bad address is refused before either step, so the permission keeps its id.
    EXPECT_EQ(Error("calendars.sharing.update", {{"id", "ms-cal"}, {"email", "bob"}, {"shareId", oldId}}),
              "Enter a valid e-mail address");
    EXPECT_EQ(Permissions()[0].at("id"), oldId);

    // Clears the POST of the add and the one that failed, leaving only the requests of the update
    // below.
    Fake().Requests(true);
    EXPECT_EQ(Result("calendars.sharing.update",
                     {{"id", "ms-cal"}, {"email", " bob@example.test "}, {"role", "write"}, {"shareId", oldId}}),
              true);
    ASSERT_EQ(PermissionEmails(), std::vector<std::string>{"bob@example.test"});
    // The replacement has a new id, so a shareId kept from before an update is no longer valid;
    // the remove below reads the current one.
    EXPECT_NE(Permissions()[0].at("id"), oldId);
    EXPECT_EQ(Permissions()[0].at("role"), "write");
    std::vector<std::string> methods;
    for (const json& r : Fake().Requests())
        if (r.at("path").get<std::string>().find("calendarPermissions") != std::string::npos)
            methods.push_back(r.at("method"));
    // Only permission requests are collected, in the order the fake saw them: create first, delete
    // second.
    EXPECT_EQ(methods, (std::vector<std::string>{"POST", "DELETE"}));

    EXPECT_EQ(Result("calendars.sharing.remove", {{"id", "ms-cal"}, {"shareId", Permissions()[0].at("id")}}), true);
    EXPECT_TRUE(Permissions().empty());
    // Outlook calendars can be shared with people but have no public switch, so this gets the same
    // refusal as an unsupported provider.
    EXPECT_EQ(Error("calendars.sharing.setPublic", {{"id", "ms-cal"}, {"role", "read"}}),
              "This calendar cannot be shared from Quorvanta");
}

}  // namespace
}  // namespace qv
