// Published calendar content in its modes, invitations and the export of a
// list of events. Output is read back with the iCalendar reader, and the raw
// text is searched for what must never appear in it.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "calendar/ics_calendar.h"
#include "calendar/ics_reader.h"
#include "event_service_fixture.h"
#include "foundation/rpc_failure.h"

namespace qv::test {
namespace {

// Each test lets the service write iCalendar text from rows in a temporary calendar, then checks
// the text twice: as events read back by IcsParseCalendar, and as raw text searched with Contains,
// which finds even what the parsed events would not show. The fixture first stores four rows in
// kLocal: a series, its override, a free event and a private one. Tests look events up by uid and
// original start. Where a test needs other data, it saves an altered copy under the same id, so
// the fixture's own members keep their first values.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PublishTest : public EventServiceTest {
protected:
    void SetUp() override {
        // The base fixture is set up before its store and database are used for the rows below.
        EventServiceTest::SetUp();
        // A busy series with every private detail and a moved instance, a
        // free single event, and a private one.
        series = Store(kLocal, kMonday, kMonday + kHour, "FREQ=DAILY;COUNT=5");
        // These assignments change only the copy in memory; the service sees them once SaveEvent
        // has written the row.
        series.title = "Board meeting";
        series.location = "Room 7";
        series.description = "Salaries";
        series.meetingUrl = "https://meet.example.test/abc";
        series.categories = {"Secret"};
        series.reminders = {15};
        series.organizer = "boss@example.test";
        series.rsvp = "accepted";
        Attendee a;
        a.email = "guest@example.test";
        a.name = "Guest";
        series.attendees = {a};
        db.SaveEvent(series);
        // The start kMonday + kDay is the second of the five daily starts, so the override
        // replaces an instance the rule really yields.
        moved = StoreOverride(series, kMonday + kDay, kMonday + kDay + 2 * kHour);
        moved.title = "Board meeting (moved)";
        moved.location = "Room 9";
        // Five minutes here against fifteen on the series lets a test tell whose alarm was
        // written.
        moved.reminders = {5};
        moved.attendees = series.attendees;
        db.SaveEvent(moved);

        free = Store(kLocal, kMonday + 3 * kHour, kMonday + 4 * kHour);
        free.title = "Gym";
        // This value, not the title, is what makes busy mode write "Free" in place of "Busy".
        free.showAs = "free";
        free.location = "Club";
        db.SaveEvent(free);

        secret = Store(kLocal, kMonday + 5 * kHour, kMonday + 6 * kHour);
        secret.title = "Doctor";
        // Privacy is set on the event itself, so it must hold even when the whole calendar is
        // published in full mode.
        secret.visibility = "private";
        secret.location = "Clinic";
        secret.description = "Results";
        secret.categories = {"Health"};
        db.SaveEvent(secret);
    }

    // A series and its override share one uid, so the original start tells them apart; the default
    // 0 finds the series row or a single event. The result points into doc.events, so it is valid
    // only while doc lives, and it is null when nothing matches.
    static const Event* ById(const IcsCalendar& doc, const std::string& uid, int64_t originalStart = 0) {
        for (const Event& e : doc.events)
            if (e.uid == uid && e.originalStart == originalStart) return &e;
        return nullptr;
    }

    Event series, moved, free, secret;
};

TEST_F(PublishTest, BusyModeLeavesOnlyTheFreeBusyShape) {
    const std::string text = service.PublishCalendarIcs(kLocal, kPublishBusy);
    // The list mixes stored values with iCalendar property names, so a property written with an
    // empty or replaced value fails too.
    for (const char* leak : {"Board", "Room", "Salaries", "meet.example", "Secret", "boss@", "guest@", "Gym",
                             "Club", "Doctor", "Clinic", "Results", "Health", "VALARM", "ATTENDEE", "ORGANIZER",
                             "LOCATION", "DESCRIPTION", "CATEGORIES", "URL:"}) {
        SCOPED_TRACE(leak);
        EXPECT_FALSE(Contains(text, leak));
    }
    const IcsCalendar doc = IcsParseCalendar(text);
    EXPECT_EQ(doc.name, kLocal);
    // The count proves that details are removed but no event is dropped: series, override, free
    // event and private event are all there.
    ASSERT_EQ(doc.events.size(), 4u);
    // The lookups are asserted first because the checks below dereference them without asking
    // again.
    ASSERT_TRUE(ById(doc, series.uid) && ById(doc, series.uid, moved.originalStart) && ById(doc, free.uid) &&
                ById(doc, secret.uid));
    EXPECT_EQ(ById(doc, series.uid)->title, "Busy");
    // The rule must survive, or four of the five busy days would vanish from the published
    // calendar.
    EXPECT_EQ(ById(doc, series.uid)->rrule, "FREQ=DAILY;COUNT=5");
    EXPECT_EQ(ById(doc, series.uid, moved.originalStart)->title, "Busy");
    // The override keeps its own start, so the moved time is shown as busy rather than the time
    // the rule gives.
    EXPECT_EQ(ById(doc, series.uid, moved.originalStart)->start, moved.start);
    EXPECT_EQ(ById(doc, free.uid)->title, "Free");
    EXPECT_EQ(ById(doc, secret.uid)->title, "Busy");
}

TEST_F(PublishTest, FullModeHidesPrivateEventsAndPeople) {
    const std::string text = service.PublishCalendarIcs(kLocal, kPublishFull);
    // "Health" is not in this list, since full mode keeps the categories of a private event, as
    // checked below.
    for (const char* leak : {"Doctor", "Clinic", "Results", "VALARM", "ATTENDEE", "ORGANIZER", "boss@", "guest@"}) {
        SCOPED_TRACE(leak);
        EXPECT_FALSE(Contains(text, leak));
    }
    const IcsCalendar doc = IcsParseCalendar(text);
    ASSERT_EQ(doc.events.size(), 4u);
    const Event* s = ById(doc, series.uid);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Board meeting");
    EXPECT_EQ(s->location, "Room 7");
    // The address is searched in the raw text together with its property name, which proves that
    // it was written as the URL property and not merely inside a description.
    EXPECT_TRUE(Contains(text, "URL:" + series.meetingUrl));
    EXPECT_EQ(ById(doc, series.uid, moved.originalStart)->location, "Room 9");
    const Event* p = ById(doc, secret.uid);
    ASSERT_TRUE(p);
    // The private event still blocks its time, but its title is replaced just as in busy mode.
    EXPECT_EQ(p->title, "Busy");
    EXPECT_EQ(p->categories, std::vector<std::string>{"Health"});
    EXPECT_EQ(p->visibility, "private");
}

TEST_F(PublishTest, ExportModeWritesRowsAsStoredAndUnknownModesFailClosed) {
    const IcsCalendar stored = IcsParseCalendar(service.PublishCalendarIcs(kLocal, kExportAsStored));
    const Event* s = ById(stored, series.uid);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Board meeting");
    EXPECT_EQ(s->reminders, std::vector<int32_t>{15});
    EXPECT_EQ(s->organizer, "boss@example.test");
    ASSERT_EQ(s->attendees.size(), 1u);
    EXPECT_EQ(ById(stored, secret.uid)->title, "Doctor");

    // This text serves only as the measure for how many events an unknown mode must still write.
    const std::string busy = service.PublishCalendarIcs(kLocal, kPublishBusy);
    // Modes match exactly: another case or one extra space makes a mode unknown. The result then
    // hides titles as busy mode does, and does not fall back to full.
    for (const char* mode : {"Full", "FULL", "all", "public", " busy", "full "}) {
        SCOPED_TRACE(mode);
        const std::string text = service.PublishCalendarIcs(kLocal, mode);
        EXPECT_FALSE(Contains(text, "Board"));
        EXPECT_FALSE(Contains(text, "Doctor"));
        EXPECT_EQ(IcsParseCalendar(text).events.size(), IcsParseCalendar(busy).events.size());
    }

    // A calendar that is gone: a document without events or name.
    const IcsCalendar none = IcsParseCalendar(service.PublishCalendarIcs("nope", kPublishFull));
    EXPECT_TRUE(none.events.empty());
    EXPECT_EQ(none.name, "");
}

TEST_F(PublishTest, InvitationCarriesTheOrganizerAndNoAlarmOnTheMaster) {
    Event mine = series;
    // Without a stored organizer the address passed to ExportInvite has to fill the gap.
    mine.organizer.clear();
    db.SaveEvent(mine);
    const std::string text = service.ExportInvite(series.id, "me@example.test");
    // The line end is part of the search, so the method must be exactly REQUEST with nothing after
    // it.
    EXPECT_TRUE(Contains(text, "METHOD:REQUEST\r\n"));
    EXPECT_FALSE(Contains(text, "X-WR-CALNAME"));
    const IcsCalendar doc = IcsParseCalendar(text);
    // An invitation holds the series and its override, and none of the other rows in the calendar.
    ASSERT_EQ(doc.events.size(), 2u);
    EXPECT_EQ(ById(doc, series.uid)->organizer, "me@example.test");
    // The series loses its 15 minute reminder, while the override below keeps its 5.
    EXPECT_TRUE(ById(doc, series.uid)->reminders.empty());
    EXPECT_EQ(ById(doc, series.uid, moved.originalStart)->reminders, std::vector<int32_t>{5});

    // A stored organizer stays, and the argument is then not used at all.
    Event theirs = series;
    theirs.organizer = "boss@example.test";
    db.SaveEvent(theirs);
    // The parsed calendar is a temporary that lives to the end of this full expression, so the
    // pointer from ById may be read here but not kept.
    EXPECT_EQ(ById(IcsParseCalendar(service.ExportInvite(series.id, "not an address")), series.uid)->organizer,
              "boss@example.test");
}

TEST_F(PublishTest, InvitationFailures) {
    Event mine = series;
    // A stored organizer would win over the argument, and the address cases below would then never
    // fail.
    mine.organizer.clear();
    db.SaveEvent(mine);
    // The first two cases pass a good address, so only the event can be at fault; the others pass
    // a good event, so only the address can. A line break or semicolon is refused because it could
    // otherwise add content to the calendar text.
    const struct {
        std::string id;
        std::string organizer;
        const char* message;
    } kCases[] = {
        {"nope", "me@example.test", "event not found"},
        {free.id, "me@example.test", "Add attendees to the event first"},
        {series.id, "me", "Enter a valid e-mail address"},
        {series.id, "@example.test", "Enter a valid e-mail address"},
        {series.id, "me@", "Enter a valid e-mail address"},
        {series.id, "me@@example.test", "Enter a valid e-mail address"},
        {series.id, "me@example.test\r\nATTENDEE:mailto:x@y", "Enter a valid e-mail address"},
        {series.id, "me@example.test;RSVP=TRUE", "Enter a valid e-mail address"},
        {series.id, "mailto:me@example.test", "Enter a valid e-mail address"},
        {series.id, "Me <me@example.test>", "Enter a valid e-mail address"},
        {series.id, "me@example..test", "Enter a valid e-mail address"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id + " / " + c.organizer);
        try {
            service.ExportInvite(c.id, c.organizer);
            // This is reached only when nothing was thrown, so a case that wrongly succeeds is
            // reported too.
            ADD_FAILURE() << "no failure";
        } catch (const RpcFailure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A tombstone still has its row.
    Event gone = series;
    gone.deleted = true;
    db.SaveEvent(gone);
    EXPECT_NO_THROW(service.ExportInvite(series.id, "first.last+tag@mail.example.test"));
}

TEST_F(PublishTest, ExportListWritesEachSeriesOnce) {
    // Three of these ids lead to the same series, and two lead to no stored event and are passed
    // over without an error.
    const std::vector<std::string> ids = {
        series.id + "@" + std::to_string(kMonday + 2 * kDay),  // an instance of the series
        "kr-holiday-20240606",
        series.id,
        moved.id,                                               // its override: the same series
        "unknown",
        free.id,
    };
    const std::string text = service.ExportEventsIcs(ids, "Picked");
    const IcsCalendar doc = IcsParseCalendar(text);
    EXPECT_EQ(doc.name, "Picked");
    ASSERT_EQ(doc.events.size(), 3u);  // series, its override, the free event
    // Events follow the first mention of their series, with the override directly behind it,
    // although its own id comes later in the list.
    EXPECT_EQ(doc.events[0].uid, series.uid);
    EXPECT_EQ(doc.events[0].title, "Board meeting");
    EXPECT_EQ(doc.events[0].reminders, std::vector<int32_t>{15});  // not redacted
    EXPECT_EQ(doc.events[1].originalStart, moved.originalStart);
    EXPECT_EQ(doc.events[2].uid, free.uid);

    // An override whose series row is gone is skipped.
    db.DeleteEvent(series.id);
    // The copy is saved after the delete and under a new id, so the row exists whatever the delete
    // does to overrides.
    Event orphan = moved;
    orphan.id = "orphan";
    db.SaveEvent(orphan);
    EXPECT_TRUE(IcsParseCalendar(service.ExportEventsIcs({"orphan"}, "")).events.empty());

    // An empty list still gives a complete calendar, only without events.
    const std::string empty = service.ExportEventsIcs({}, "");
    EXPECT_FALSE(Contains(empty, "BEGIN:VEVENT"));
    EXPECT_TRUE(Contains(empty, "BEGIN:VCALENDAR"));
}

}  // namespace
}  // namespace qv::test
