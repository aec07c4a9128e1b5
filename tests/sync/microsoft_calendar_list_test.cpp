// tests/sync/microsoft_calendar_list_test.cpp - the Outlook calendar list
// against the Graph fake: colours, types, default order, read-only and owner
// rules, vanished calendars, and the Prefer header with the Windows name of
// the local zone.

#include <gtest/gtest.h>

#include "foundation/text.h"
#include "support/scoped_env.h"
#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Checks how a full pass turns the service's calendar list into stored calendars, and what the
// requests of that pass look like. The tests seed the fake with calendars, run SyncOnce and read
// the database back; the first one then changes the seed and runs a second pass over the rows of
// the first. The others read the fake's request log or plant a failure and look at the error text.
class MicrosoftCalendarListTest : public MicrosoftSyncTest {};

TEST_F(MicrosoftCalendarListTest, ColoursTypesOrderAndRights) {
    json calendars = json::array();
    const char* const kNames[] = {"Work", "Birthdays", "United States holidays", "생일", "대한민국 공휴일",
                                  "Birthday holidays", "Seventh", "Eighth"};
    // An empty hexColor makes the pass choose a colour by list position, which the expected table
    // below relies on.
    for (int i = 0; i < 8; ++i) calendars.push_back({{"id", "c" + std::to_string(i)}, {"name", kNames[i]}, {"hexColor", ""}});
    calendars[0]["isDefaultCalendar"] = true;
    calendars[0]["canShare"] = true;
    calendars[1]["canEdit"] = false;
    calendars[2]["hexColor"] = "#123456";
    // Six characters do not count as a colour, so c3 gets the one for its position.
    calendars[3]["hexColor"] = "#12345";  // not seven characters
    calendars.push_back({{"id", "c8"}});   // no name
    Seed({{"calendars", calendars}});
    SyncOnce();

    // The default calendar gets order -1 and the others their list index. The chosen colours
    // repeat after eight positions, so c8 has the colour of c0. A name that fits both special
    // types, as c5 does, becomes a holiday calendar. Without canEdit a calendar is writable, and
    // without canShare it is not owned.
    const struct { const char* remoteId; const char* name; const char* color; const char* type; int order; bool readOnly, owner; } kWant[] = {
        {"c0", "Work", "#2DB37A", "normal", -1, false, true},
        {"c1", "Birthdays", "#F5A623", "birthday", 1, true, false},
        {"c2", "United States holidays", "#123456", "holiday", 2, false, false},
        {"c3", "생일", "#16A9C9", "birthday", 3, false, false},
        {"c4", "대한민국 공휴일", "#E26A2C", "holiday", 4, false, false},
        {"c5", "Birthday holidays", "#7A8B99", "holiday", 5, false, false},
        {"c6", "Seventh", "#4F7CF7", "normal", 6, false, false},
        {"c7", "Eighth", "#E85D75", "normal", 7, false, false},
        {"c8", "Calendar", "#2DB37A", "normal", 8, false, false},
    };
    const std::vector<Calendar> stored = Db::Instance().ListCalendars(account.id);
    ASSERT_EQ(stored.size(), std::size(kWant));
    EXPECT_EQ(stored.front().remoteId, "c0") << "the default calendar sorts first";
    for (const auto& want : kWant) {
        SCOPED_TRACE(want.remoteId);
        auto it = std::find_if(stored.begin(), stored.end(), [&](const Calendar& c) { return c.remoteId == want.remoteId; });
        ASSERT_NE(it, stored.end());
        EXPECT_EQ(it->name, want.name);
        EXPECT_EQ(it->color, want.color);
        EXPECT_EQ(it->type, want.type);
        EXPECT_EQ(it->order, want.order);
        EXPECT_EQ(it->readOnly, want.readOnly);
        // The fallback is the opposite of the wanted value, so a missing key fails the check
        // instead of passing by luck.
        EXPECT_EQ(it->extra.value("owner", !want.owner), want.owner);
        EXPECT_EQ(it->accountId, account.id);
    }

    // A later pass keeps ids and colours, follows names and rights, and
    // deletes what vanished together with its events.
    Calendar gone = stored.back();
    // Stored in c7, the calendar that is about to vanish, to show that its events go with it.
    Event orphan;
    orphan.calendarId = std::find_if(stored.begin(), stored.end(), [](const Calendar& c) { return c.remoteId == "c7"; })->id;
    orphan.title = "goes with its calendar";
    Db::Instance().SaveEvent(orphan);
    // A valid colour from the service no longer matters once the calendar is stored: c0 keeps the
    // one it was given first, while its new name is taken over.
    calendars[0]["hexColor"] = "#FFFFFF";
    calendars[0]["name"] = "Work renamed";
    calendars[1]["canEdit"] = true;
    // Index 7 is c7, which leaves eight of the nine calendars.
    calendars.erase(7);
    Seed({{"calendars", calendars}});
    SyncOnce();
    const std::vector<Calendar> again = Db::Instance().ListCalendars(account.id);
    ASSERT_EQ(again.size(), 8u);
    // The same local id shows that the row was updated and not deleted and made anew, which would
    // cut its events off.
    EXPECT_EQ(again.front().id, stored.front().id);
    EXPECT_EQ(again.front().color, "#2DB37A");
    EXPECT_EQ(again.front().name, "Work renamed");
    for (const Calendar& c : again) EXPECT_NE(c.remoteId, "c7");
    EXPECT_FALSE(Db::Instance().GetEvent(orphan.id));
}

TEST_F(MicrosoftCalendarListTest, RequestsCarryTokenAndPreferHeaderWhereDue) {
    // Fixes the local zone, since the Prefer header below carries its Windows name.
    ScopedEnv tz("TZ", "Asia/Seoul");
    OneCalendar();
    const json log = fake_->Requests(true);
    // One request for the calendar list and one for the events of the single calendar.
    ASSERT_EQ(log.size(), 2u);
    // Header names are compared without regard to case, as HTTP has it. The marker for a missing
    // header cannot be confused with an empty value.
    const auto header = [](const json& request, const std::string& name) {
        for (const auto& h : request.at("headers")) {
            if (qv::ToLower(h.at(0).get<std::string>()) == qv::ToLower(name)) return h.at(1).get<std::string>();
        }
        return std::string("<none>");
    };
    EXPECT_EQ(log[0]["path"], "/v1.0/me/calendars");
    EXPECT_EQ(log[0]["query"], "$top=100");
    // The calendar list carries no times, so the time zone preference is sent with the events
    // request only.
    EXPECT_EQ(header(log[0], "Prefer"), "<none>");
    EXPECT_EQ(header(log[0], "Authorization"), std::string("Bearer ") + kGraphToken);
    EXPECT_EQ(log[1]["path"], "/v1.0/me/calendars/cal-1/events");
    EXPECT_EQ(log[1]["query"], "$top=200");
    EXPECT_EQ(header(log[1], "Prefer"), "outlook.timezone=\"Korea Standard Time\", outlook.body-content-type=\"text\"");
}

TEST_F(MicrosoftCalendarListTest, FailuresEndThePassWithTheOperationText) {
    Fault({{"path", "^/v1.0/me/calendars$"}, {"then", {{"status", 503}, {"body", {{"error", {{"code", "x"}, {"message", "busy"}}}}}}}});
    try {
        SyncOnce();
        // ADD_FAILURE does not throw, so the catch below cannot swallow it.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // rfind with position 0 tests for a prefix; the service's own details may follow it.
        EXPECT_EQ(std::string(e.what()).rfind("Outlook calendar list: HTTP 503", 0), 0u) << e.what();
    }
    // A token the service does not know: Graph's 401 shape.
    fake_->Reset();
    try {
        SyncOnce();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("HTTP 401"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qv::test
