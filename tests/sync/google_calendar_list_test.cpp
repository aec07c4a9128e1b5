// The calendar-list pass against the Google Calendar fake: new calendars
// with their palette colours, roles, types and extra members; existing ones
// keep what the user chose; vanished ones go with their events.
#include <gtest/gtest.h>

#include "support/fake_services.h"
#include "sync/google_sync_fixture.h"
#include "sync/provider.h"

namespace qv::test {
namespace {

using nlohmann::json;

class GoogleCalendarListTest : public GoogleSyncTest {};

TEST_F(GoogleCalendarListTest, NewCalendarsColoursRolesAndTypes) {
    // Nine entries are one more than the palette holds: the entry at index 8 gets colour 8 mod 8 =
    // 0, the first one. The position in the list decides, so the first entry uses up a place
    // although it brings its own colour.
    json entries = json::array();
    for (int i = 0; i < 9; ++i) entries.push_back(Entry("c" + std::to_string(i), "reader"));
    // This entry sets what the others leave out: summaryOverride wins over summary,
    // backgroundColor over the palette, and selected false makes the calendar hidden.
    entries[0] = {{"id", "user@example.com"}, {"summary", "Mine"}, {"summaryOverride", "Renamed"},
                  {"accessRole", "owner"}, {"primary", true}, {"backgroundColor", "#abcdef"}, {"selected", false},
                  {"timeZone", "Asia/Seoul"}, {"defaultReminders", {{{"method", "popup"}, {"minutes", 10}}}}};
    // Without a summary the name falls back to the id, without selected the calendar is visible,
    // and missing default reminders are stored as an empty array.
    entries[1] = {{"id", "c1"}, {"accessRole", "writer"}};
    // Only the id changes here, so the expected types holiday and birthday have to be derived from
    // it. The summary made by Entry stays the name.
    entries[3]["id"] = "ko.south_korea#holiday@group.v.calendar.google.com";
    entries[4]["id"] = "addressbook#contacts@group.v.calendar.google.com";
    entries[5]["accessRole"] = "freeBusyReader";
    Seed({{"calendars", entries}});
    SyncOnce();
    EXPECT_EQ(Requests().front(), "GET /calendar/v3/users/me/calendarList?maxResults=250");

    const struct {
        std::string remoteId, name, color, type;
        bool readOnly, owner, visible;
    } kCases[] = {
        {"user@example.com", "Renamed", "#abcdef", "normal", false, true, false},
        {"c1", "c1", "#E85D75", "normal", false, false, true},  // the id when unnamed
        {"c2", "Calendar c2", "#2DB37A", "normal", true, false, true},  // the third item, the third colour
        {entries[3]["id"], "Calendar c3", "#F5A623", "holiday", true, false, true},
        {entries[4]["id"], "Calendar c4", "#8E6CEF", "birthday", true, false, true},
        {"c5", "Calendar c5", "#16A9C9", "normal", true, false, true},
        {"c8", "Calendar c8", "#4F7CF7", "normal", true, false, true},  // the ninth starts again
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.remoteId);
        const Calendar cal = Local(c.remoteId);
        EXPECT_EQ(cal.name, c.name);
        EXPECT_EQ(cal.color, c.color);
        EXPECT_EQ(cal.type, c.type);
        EXPECT_EQ(cal.readOnly, c.readOnly);
        // The fallback is the opposite of the expected value, so a missing member fails the check
        // in either case.
        EXPECT_EQ(cal.extra.value("owner", !c.owner), c.owner);
        EXPECT_EQ(cal.visible, c.visible);
    }
    const Calendar mine = Local("user@example.com");
    EXPECT_EQ(mine.tz, "Asia/Seoul");
    EXPECT_TRUE(mine.extra.value("primary", false));
    EXPECT_EQ(mine.extra["defaultReminders"], entries[0]["defaultReminders"]);
    EXPECT_EQ(Local("c1").extra["defaultReminders"], json::array());
}

TEST_F(GoogleCalendarListTest, ExistingKeepColourVanishedAreDeleted) {
    const Calendar kept = OneCalendar(json::array({Item("e1", "One", Day(1), Day(1) + 3600)}), "keep");
    Seed({{"calendars", {Entry("gone")}}, {"events", {{"gone", json::array({Item("e2", "Two", Day(1), Day(1) + 3600)})}}}});
    SyncOnce();
    const Calendar gone = Local("gone");
    ASSERT_TRUE(ByRemoteId(gone, "e2"));

    // These edits stand for the user's choices. The service then sends another colour, name and
    // role: the colour and visibility must stay local, while the name and the read-only flag
    // follow the service.
    Calendar edited = Local("keep");
    edited.color = "#000000";
    edited.visible = false;
    Db::Instance().SaveCalendar(edited);
    json entry = Entry("keep", "reader");
    entry["backgroundColor"] = "#ffffff";
    entry["summary"] = "New name";
    // The calendar is no longer in the list the service returns, which is the signal for the pass
    // to delete the local row and its events.
    Seed({{"calendars", {entry}}, {"removeCalendars", {"gone"}}});
    SyncOnce();

    const std::vector<Calendar> calendars = Db::Instance().ListCalendars(account.id);
    ASSERT_EQ(calendars.size(), 1u);
    // An unchanged local id means the row was updated in place, so what refers to the calendar by
    // id stays valid.
    EXPECT_EQ(calendars[0].id, kept.id);
    EXPECT_EQ(calendars[0].color, "#000000");
    EXPECT_FALSE(calendars[0].visible);
    EXPECT_EQ(calendars[0].name, "New name");
    EXPECT_TRUE(calendars[0].readOnly);
    EXPECT_FALSE(Db::Instance().GetCalendar(gone.id));
    EXPECT_TRUE(Db::Instance().ListEventsOfCalendar(gone.id, true).empty()) << "its events went with it";
}

TEST_F(GoogleCalendarListTest, FailuresAndRegistration) {
    // The message inside the error body must reach the exception text, after the name of the step
    // and the HTTP status.
    Fault({{"path", "calendarList"}, {"then", {{"status", 500}, {"body", {{"error", {{"message", "Backend Error"}}}}}}}});
    try {
        SyncOnce();
        // Reached only if the sync did not throw. FAIL returns from the test, so the checks below
        // are skipped in that case.
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Google calendar list: HTTP 500 Backend Error");
    }
    fake_->Seed("oauth", {{"accessTokens", json::array()}});
    Account stranger = account;
    // The expiry lies an hour ahead, so the refusal is due to the token being unknown and not to
    // its age.
    StoreTokens(stranger, OAuthToken{"unknown-token", "", "", StoreNow() + 3600});
    GoogleProvider provider;
    EXPECT_THROW(provider.Sync(stranger), std::exception) << "the fake checks the bearer";
    // The cast gives null if the factory returns a provider of another type for this name.
    EXPECT_NE(dynamic_cast<GoogleProvider*>(CreateProvider("google").get()), nullptr);
}

}  // namespace
}  // namespace qv::test
