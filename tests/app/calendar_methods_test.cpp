// tests/app/calendar_methods_test.cpp - the calendar methods through the
// bridge over a real database file: listing and editing with their events,
// creating only in local accounts with the palette colour and order, the
// rules of deleting, the default calendar, and the export with its dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/account_methods_fixture.h"
#include "foundation/files.h"
#include "sync/calendar_palette.h"

namespace qv {
namespace {

using nlohmann::json;

// Drives the calendar methods through Result and Error and then reads the database directly, so
// that a reply is checked against what was stored. The fixture gives each test four accounts of
// different kinds, because creating and deleting depend on the account a calendar belongs to.
// Tests that check events clear page.received before the call and run Settle before EventNames,
// which keeps events of the preparation out of the comparison.
class CalendarMethods : public test::AccountMethodsTest {
protected:
    void SetUp() override {
        AccountMethodsTest::SetUp();
        // The first argument is the id that calendars name as their accountId. It can differ from
        // the kind in the second: "dav" is a caldav account and "holidays" a holiday one.
        AddAccount("local", "local", "Mine");
        AddAccount("google", "google", "Work");
        AddAccount("holidays", "holiday", "Holidays");
        AddAccount("dav", "caldav", "Server");
    }
    // Saves straight to the database, not through the bridge, with an end 3600 after the start.
    Event AddEvent(const std::string& calendarId, const std::string& title, int64_t start) {
        Event event;
        event.calendarId = calendarId;
        event.title = title;
        event.start = start;
        event.end = start + 3600;
        db.SaveEvent(event);
        return event;
    }
};

TEST_F(CalendarMethods, ListAndUpdate) {
    // Saved as "b" then "a", so finding "a" first below cannot come from the order of insertion.
    AddCalendar("b", "local");
    AddCalendar("a", "google");
    const json list = Result("calendars.list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("id"), "a") << "by order, then name";
    // Only a missing key passes; a remoteId sent as null would fail here.
    EXPECT_FALSE(list[0].contains("remoteId"));

    page.received.clear();
    // The color is null on purpose: a null member counts as not given, while false for visible is
    // a real value and must be stored.
    const json updated =
        Result("calendars.update", {{"id", "a"}, {"name", "Team"}, {"visible", false}, {"color", nullptr}});
    EXPECT_EQ(updated.at("name"), "Team");
    EXPECT_EQ(updated.at("visible"), false);
    EXPECT_EQ(updated.at("color"), Calendar().color) << "null leaves a member alone";
    const Calendar stored = *db.GetCalendar("a");
    EXPECT_EQ(stored.name, "Team");
    EXPECT_FALSE(stored.visible);
    Settle();
    // Editing announces both the accounts and the events, while creating a calendar below
    // announces only the accounts.
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"accounts.changed", "events.changed"}));
    EXPECT_EQ(Error("calendars.update", {{"id", "nothing"}, {"name", "x"}}), "calendar not found");
}

TEST_F(CalendarMethods, CreateOnlyInLocalAccountsWithThePaletteColourAndOrder) {
    // "nobody" matches no account, and gets the same refusal as an account of the wrong kind.
    for (const char* account : {"dav", "google", "nobody"})
        EXPECT_EQ(Error("calendars.create", {{"accountId", account}}),
                  "New calendars can only be created in a local account")
            << account;

    // With two calendars already in the account, the new one takes palette entry 2, counted from
    // zero, and order 2. The one after it gets order 3.
    AddCalendar("one", "local");
    AddCalendar("two", "local");
    page.received.clear();
    const json third = Result("calendars.create", {{"accountId", "local"}});
    EXPECT_EQ(third.at("name"), "New calendar");
    EXPECT_EQ(third.at("color"), kCalendarPalette[2]);
    EXPECT_EQ(third.at("order"), 2);
    EXPECT_EQ(third.at("accountId"), "local");
    ASSERT_TRUE(db.GetCalendar(third.at("id")));
    Settle();
    EXPECT_EQ(EventNames(), (std::vector<std::string>{"accounts.changed"}));

    // A given name and color replace the defaults, but the order still follows on from the
    // calendars already there.
    const json named = Result("calendars.create", {{"accountId", "local"}, {"name", "Trips"}, {"color", "#010203"}});
    EXPECT_EQ(named.at("name"), "Trips");
    EXPECT_EQ(named.at("color"), "#010203");
    EXPECT_EQ(named.at("order"), 3);
    EXPECT_NE(named.at("id"), third.at("id"));
}

TEST_F(CalendarMethods, DeleteRules) {
    AddCalendar("mine", "local");
    AddCalendar("default", "local");
    AddCalendar("work", "google");
    AddCalendar("dav-cal", "dav");
    AddCalendar("holiday-cal", "holidays");
    // No account "gone" exists, so this calendar belongs to nothing. It can still be deleted, or
    // it would stay for good.
    AddCalendar("orphan", "gone");
    db.SetSetting("defaultCalendarId", "default");
    // Gives the holiday calendar one event, without which the check for left-over events at the
    // end would prove nothing.
    AddEvent("holiday-cal", "New year", kStart);

    // A null result marks a refusal, which leaves false free as a real answer: deleting an unknown
    // id replies false and is no error.
    const struct {
        const char* id;
        json result;        // null: refused
        const char* error;  // the refusal
    } kCases[] = {
        {"work", nullptr, "Delete calendars of a connected account in that service. (You can hide them here.)"},
        {"dav-cal", nullptr, "Delete calendars of a connected account in that service. (You can hide them here.)"},
        {"default", nullptr, "The default calendar cannot be deleted"},
        {"holiday-cal", true, ""},
        {"mine", true, ""},
        {"orphan", true, ""},
        {"nothing", false, ""},
    };
    // The rows share one database and run in order. A refused calendar must still be there
    // afterwards, and a deleted one must be gone.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        if (c.result.is_null()) {
            EXPECT_EQ(Error("calendars.delete", {{"id", c.id}}), c.error);
            EXPECT_TRUE(db.GetCalendar(c.id));
        } else {
            EXPECT_EQ(Result("calendars.delete", {{"id", c.id}}), c.result);
            EXPECT_FALSE(db.GetCalendar(c.id));
        }
    }
    EXPECT_TRUE(db.ListEventsOfCalendar("holiday-cal", true).empty()) << "its events go with it";
}

TEST_F(CalendarMethods, SetDefaultAcceptsOnlyAWritableCalendar) {
    AddCalendar("mine", "local");
    // This calendar exists but is read-only, so its refusal comes from that flag and not from a
    // missing row, although the message is the same.
    Calendar feed;
    feed.id = "feed";
    feed.accountId = "holidays";
    feed.readOnly = true;
    db.SaveCalendar(feed);
    // A marker that is no calendar's id; each refused call must leave it as it is.
    db.SetSetting("defaultCalendarId", "before");

    for (const char* id : {"feed", "nothing", ""})
        EXPECT_EQ(Error("calendars.setDefault", {{"id", id}}), "calendar not found") << id;
    EXPECT_EQ(db.GetSetting("defaultCalendarId", ""), "before");

    page.received.clear();
    EXPECT_EQ(Result("calendars.setDefault", {{"id", "mine"}}), true);
    EXPECT_EQ(db.GetSetting("defaultCalendarId", ""), "mine");
    Settle();
    ASSERT_EQ(EventNames(), (std::vector<std::string>{"settings.changed"}));
    // Messages without an "event" member are passed over. The assertion above has already required
    // one event, so the check inside does run.
    for (const json& m : page.received) {
        if (m.contains("event")) {
            EXPECT_EQ(m.at("data").at("defaultCalendarId"), "mine");
        }
    }
}

TEST_F(CalendarMethods, ExportWritesEveryEventToTheChosenFile) {
    Calendar team;
    team.id = "team";
    team.accountId = "local";
    // The colon and the question mark each become an underscore in the suggested file name, while
    // the space stays: "Q3: plan?" gives "Q3_ plan_.ics".
    team.name = "Q3: plan?";
    db.SaveCalendar(team);
    AddEvent("team", "Kick-off", kStart);
    AddEvent("team", "Review", kStart + 86400);

    // No answer has been set for the save dialog yet, which stands for the user cancelling. The
    // result is false, not an error, and the request is still recorded.
    EXPECT_EQ(Result("calendars.exportIcs", {{"id", "team"}}), false) << "cancelled";
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].parent, window);
    EXPECT_EQ(desktop.requests[0].fileName, "Q3_ plan_.ics");
    ASSERT_EQ(desktop.requests[0].filters.size(), 2u);
    EXPECT_EQ(desktop.requests[0].filters[0].name, "iCalendar files (*.ics)");

    const std::string path = home.File("team.ics");
    // With an answer set, the method returns the chosen path itself, so a caller can tell a
    // finished export from a cancelled one.
    desktop.saveFileAnswer = path;
    EXPECT_EQ(Result("calendars.exportIcs", {{"id", "team"}}), path);
    const std::string text = ReadFileLimited(path);
    EXPECT_NE(text.find("SUMMARY:Kick-off"), std::string::npos);
    EXPECT_NE(text.find("SUMMARY:Review"), std::string::npos);

    // The folder does not exist, so the file cannot be opened for writing; unlike cancelling, this
    // is reported as an error.
    desktop.saveFileAnswer = home.File("no-such-folder/x.ics");
    EXPECT_EQ(Error("calendars.exportIcs", {{"id", "team"}}), "Cannot save the file");
    // Back to a cancelled dialog. An unknown calendar still gets as far as the dialog, with the
    // fallback name "calendar.ics".
    desktop.saveFileAnswer.reset();
    EXPECT_EQ(Result("calendars.exportIcs", {{"id", "nothing"}}), false);
    EXPECT_EQ(desktop.requests.back().fileName, "calendar.ics");
}

}  // namespace
}  // namespace qv
