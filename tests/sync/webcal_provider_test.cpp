// Subscribed iCalendar feeds from the fake services server's /feeds/: the
// calendar's name and colour, holiday feeds without reminders, overrides,
// stable ids, failures that leave the store alone; AddWebCalAccount and
// JsonValueColor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/rpc_failure.h"
#include "support/store_test.h"
#include "support/with_fake_services.h"
#include "sync/json_value_color.h"
#include "sync/provider.h"
#include "sync/webcal_provider.h"

namespace qv {
namespace {

using nlohmann::json;

// The sync tests store an account with AddWebCalAccount, let WebCalProvider download its feed over
// TLS from the fake services server, and read the calendar and events back from the store. The
// helpers build the feed's address, replace a feed's text on the server, fetch the account's
// single calendar, and turn a failed sync into its message. Sync works on the Account object it is
// handed, so a test can point the same account at another feed by changing config["url"] between
// two calls.
class WebCalTest : public test::WithFakeServices<test::StoreTest> {
protected:
    // The feed's address as a user would paste it: webcals:// on the TLS port.
    std::string Feed(const std::string& name) {
        return "webcals://127.0.0.1:" + std::to_string(fake_->HttpsPort()) + "/feeds/" + name;
    }
    // The doubled braces around name and text make a JSON object with the file name as its key,
    // not an array. Tests use this both to replace a feed and to add a new one.
    void SeedFile(const std::string& name, const std::string& text) {
        fake_->Call({{"cmd", "seed"}, {"service", "feeds"}, {"data", {{"files", {{name, text}}}}}});
    }
    Calendar OnlyCalendar(const Account& account) {
        const std::vector<Calendar> calendars = db.ListCalendars(account.id);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The test therefore runs on, and the next line must not index an empty list.
        EXPECT_EQ(calendars.size(), 1u);
        return calendars.empty() ? Calendar() : calendars[0];
    }
    // Only RpcFailure becomes a message; another exception type escapes and fails the test.
    std::string SyncError(Account& account) {
        try {
            WebCalProvider(db).Sync(account);
        } catch (const RpcFailure& e) {
            return e.what();
        }
        // Equals no expected message, so a sync that wrongly succeeds shows up in the caller's
        // comparison.
        return "<no failure>";
    }
};

TEST_F(WebCalTest, NameAndColourComeFromTheAccountTheFeedOrTheDefaults) {
    // Row 1 leaves name and colour to the feed, row 2 sets both on the account and they win over
    // the same feed, row 3 has neither and gets the defaults.
    const struct {
        const char* file;
        const char* accountName;
        const char* color;
        const char* calendarName;
        const char* calendarColor;
        const char* accountNameAfter;
    } kCases[] = {
        {"named.ics", "", "", "Team feed", "#112233", "Team feed"},
        {"named.ics", "Mine", "#ABCDEF", "Mine", "#ABCDEF", "Mine"},
        {"plain.ics", "", "", "Subscribed calendar", "#16A9C9", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.accountName);
        // Every case adds another account to the same store; OnlyCalendar filters by account id,
        // so earlier cases do not disturb the count.
        Account account = AddWebCalAccount(Feed(c.file), c.accountName, c.color, 360, false, db);
        WebCalProvider(db).Sync(account);
        const Calendar calendar = OnlyCalendar(account);
        EXPECT_EQ(calendar.name, c.calendarName);
        EXPECT_EQ(calendar.color, c.calendarColor);
        EXPECT_EQ(calendar.remoteId, Feed(c.file));  // as entered
        EXPECT_TRUE(calendar.readOnly);
        EXPECT_EQ(calendar.type, "normal");
        EXPECT_TRUE(calendar.reminderEnabled);
        // A name found in the feed is written to the stored account and to the caller's object.
        // The default "Subscribed calendar" is not: in row 3 the account's name stays empty.
        EXPECT_EQ(db.GetAccount(account.id)->name, c.accountNameAfter);
        EXPECT_EQ(account.name, c.accountNameAfter);
    }
    for (const json& r : fake_->Requests()) EXPECT_EQ(r["scheme"], "https");
}

TEST_F(WebCalTest, SeriesOverridesAndStableIds) {
    Account account = AddWebCalAccount(Feed("named.ics"), "", "", 360, false, db);
    WebCalProvider(db).Sync(account);
    const Calendar calendar = OnlyCalendar(account);
    std::vector<Event> rows = db.ListEventsOfCalendar(calendar.id, false);
    ASSERT_EQ(rows.size(), 3u);  // the master and its two overrides; the orphan is dropped
    // An empty masterId marks the master. The iterator points into rows, so rows must stay
    // unchanged while master is in use.
    const auto master = std::find_if(rows.begin(), rows.end(), [](const Event& e) { return e.masterId.empty(); });
    ASSERT_NE(master, rows.end());
    EXPECT_EQ(master->title, "Standup");
    EXPECT_EQ(master->reminders, std::vector<int32_t>{30});
    const std::vector<Event> overrides = db.ListExceptions(master->id);
    ASSERT_EQ(overrides.size(), 2u);
    int cancelled = 0;
    for (const Event& o : overrides) cancelled += o.cancelled;
    EXPECT_EQ(cancelled, 1);  // stored as it comes

    // A second download keeps every id.
    WebCalProvider(db).Sync(account);
    std::vector<Event> again = db.ListEventsOfCalendar(calendar.id, false);
    ASSERT_EQ(again.size(), 3u);
    // Sorted, so that only the set of ids counts and not the order in which the store lists them.
    auto ids = [](std::vector<Event> events) {
        std::vector<std::string> out;
        for (const Event& e : events) out.push_back(e.id);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids(again), ids(rows));
}

TEST_F(WebCalTest, HolidayFeedHasNoReminders) {
    Account account = AddWebCalAccount(Feed("holidays.ics"), "", "", 1440, true, db);
    EXPECT_EQ(account.order, 900);
    WebCalProvider(db).Sync(account);
    const Calendar calendar = OnlyCalendar(account);
    EXPECT_EQ(calendar.type, "holiday");
    EXPECT_FALSE(calendar.reminderEnabled);
    EXPECT_EQ(calendar.name, "Holidays");
    EXPECT_EQ(calendar.color, "#D50000");
    const std::vector<Event> events = db.ListEventsOfCalendar(calendar.id, false);
    ASSERT_EQ(events.size(), 2u);
    for (const Event& e : events) {
        EXPECT_TRUE(e.reminders.empty());
        EXPECT_TRUE(e.allDay);
    }

    // A second sync keeps the calendar's name and colour though the feed's changed.
    SeedFile("holidays.ics",
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Renamed\r\nX-APPLE-CALENDAR-COLOR:#000000\r\n"
             "BEGIN:VEVENT\r\nUID:one\r\nDTSTART;VALUE=DATE:20270505\r\nSUMMARY:어린이날\r\nEND:VEVENT\r\n"
             "END:VCALENDAR\r\n");
    WebCalProvider(db).Sync(account);
    const Calendar after = OnlyCalendar(account);
    EXPECT_EQ(after.name, "Holidays");
    EXPECT_EQ(after.color, "#D50000");
    // Down from two events to one: the second download was really stored, so the kept name and
    // colour do not come from a skipped sync.
    ASSERT_EQ(db.ListEventsOfCalendar(calendar.id, false).size(), 1u);
    EXPECT_EQ(db.ListEventsOfCalendar(calendar.id, false)[0].title, "어린이날");
}

TEST_F(WebCalTest, FailuresLeaveTheCalendarAlone) {
    Account account = AddWebCalAccount(Feed("plain.ics"), "Lunch", "", 360, false, db);
    WebCalProvider(db).Sync(account);
    const Calendar calendar = OnlyCalendar(account);
    // There must be an event to lose, or the checks after the failures would prove nothing.
    ASSERT_EQ(db.ListEventsOfCalendar(calendar.id, false).size(), 1u);

    account.config["url"] = Feed("missing.ics");
    // rfind with position 0 tests for a prefix: it gives 0 on a match and npos otherwise. What
    // follows the status code is left open.
    EXPECT_EQ(SyncError(account).rfind("Downloading subscribed calendar: HTTP 404", 0), 0u);
    // A page of HTML answered with 200 is no calendar: it must not empty this one.
    account.config["url"] = Feed("page.html");
    EXPECT_EQ(SyncError(account),
              "Downloading subscribed calendar: The address did not return a calendar.");
    EXPECT_EQ(db.ListEventsOfCalendar(calendar.id, false).size(), 1u);

    // An empty calendar is a calendar: its events go.
    SeedFile("empty.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    account.config["url"] = Feed("empty.ics");
    WebCalProvider(db).Sync(account);
    EXPECT_TRUE(db.ListEventsOfCalendar(calendar.id, false).empty());
}

TEST_F(WebCalTest, AddWebCalAccountAndRegistration) {
    // Makes b the second account, which is why its order is 1 below. This test calls no Sync, so
    // the addresses need no server behind them.
    AddWebCalAccount("https://127.0.0.1:9/a.ics", "A", "", 360, false, db);
    const Account b = AddWebCalAccount("webcal://127.0.0.1:9/b.ics", "", "#123456", 0, false, db);
    const Account stored = *db.GetAccount(b.id);
    EXPECT_EQ(stored.provider, "webcal");
    EXPECT_EQ(stored.order, 1);
    // The whole object is compared, so an extra key fails too. The interval passed as 0 is stored
    // as 360, while the 45 given for c is kept.
    EXPECT_EQ(stored.config, json({{"url", "webcal://127.0.0.1:9/b.ics"},
                                   {"intervalMin", 360},
                                   {"holiday", false},
                                   {"color", "#123456"}}));
    EXPECT_FALSE(db.GetAccount(b.id)->config.contains("lastError"));
    const Account c = AddWebCalAccount("https://127.0.0.1:9/c.ics", "", "", 45, false, db);
    EXPECT_EQ(c.config["intervalMin"], 45);
    // An empty colour leaves the key out instead of storing an empty string.
    EXPECT_FALSE(c.config.contains("color"));

    EXPECT_NE(CreateProvider("webcal"), nullptr);
    EXPECT_NE(CreateProvider("caldav"), nullptr);
    // The temporary provider lives only to the end of this statement, so the cast pointer is just
    // compared with null and not kept.
    EXPECT_NE(dynamic_cast<WebCalProvider*>(CreateProvider("webcal").get()), nullptr);
}

// The default stands in only for a missing member. A value that is not an object, or a colour that
// is not a string, throws instead.
TEST(JsonValueColor, MemberOrDefault) {
    EXPECT_EQ(JsonValueColor(json({{"color", "#112233"}}), "#4F7CF7"), "#112233");
    EXPECT_EQ(JsonValueColor(json::object(), "#4F7CF7"), "#4F7CF7");
    EXPECT_THROW(JsonValueColor(json::array(), "#4F7CF7"), json::type_error);
    EXPECT_THROW(JsonValueColor(json({{"color", 5}}), "#4F7CF7"), json::type_error);
}

}  // namespace
}  // namespace qv
