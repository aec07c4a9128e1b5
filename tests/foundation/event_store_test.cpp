// The event store on a real database file: whole-row round trips, damaged
// data columns, the three-branch range query, overrides, search, dirty rows,
// tombstones and the calendar fingerprint.
#include "foundation/event_store.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
constexpr int64_t kFrom = 1717200000;  // 2024-06-01T00:00:00Z
constexpr int64_t kTo = kFrom + 30 * kDay;

// Gives each test a database file of its own, opened in SetUp, with helpers to build and store
// events. Tests share no rows, so fixed ids such as "m" or "a" can be used again from one test to
// the next.
class EventStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks live outside the fixture, so they are reset before the database opens; one set
        // by an earlier test in the same process would otherwise still be in place.
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        db.Open(dir.File("quorvanta.db"));
    }

    Event Make(const std::string& id, int64_t start, int64_t end, const std::string& calendarId = "cal") {
        Event e;
        e.id = id;
        e.calendarId = calendarId;
        e.start = start;
        e.end = end;
        return e;
    }
    // Takes a copy, because SaveEvent writes into its argument: it stamps updated and fills in an
    // empty id and uid. The returned event carries those values, the caller's own does not.
    Event Saved(Event e) {  // SaveEvent needs an lvalue
        db.SaveEvent(e);
        return e;
    }
    void Exec(const std::string& sql) { db.Exec(sql); }

    // Declared before db so that it is destroyed after it: members go in reverse order, and the
    // directory must outlive the connection to the file inside it.
    test::TempDir dir;
    Db db;
};

// Sorts the ids so that tests need not rely on row order. Duplicates are kept, so an event
// returned twice shows up as a mismatch. Expected lists must be in byte order too.
std::vector<std::string> Ids(const std::vector<Event>& events) {
    std::vector<std::string> ids;
    for (const Event& e : events) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Compares member by member so that a failure names the one that differs. A member added to Event
// must be added here as well, or the round-trip tests will not notice when it is lost.
void ExpectSameEvent(const Event& a, const Event& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.calendarId, b.calendarId);
    EXPECT_EQ(a.remoteId, b.remoteId);
    EXPECT_EQ(a.etag, b.etag);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.allDay, b.allDay);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.tz, b.tz);
    EXPECT_EQ(a.rrule, b.rrule);
    EXPECT_EQ(a.exdates, b.exdates);
    EXPECT_EQ(a.masterId, b.masterId);
    EXPECT_EQ(a.originalStart, b.originalStart);
    EXPECT_EQ(a.cancelled, b.cancelled);
    EXPECT_EQ(a.reminders, b.reminders);
    ASSERT_EQ(a.attendees.size(), b.attendees.size());
    for (size_t i = 0; i < a.attendees.size(); ++i) {
        SCOPED_TRACE("attendee " + std::to_string(i));
        EXPECT_EQ(a.attendees[i].email, b.attendees[i].email);
        EXPECT_EQ(a.attendees[i].name, b.attendees[i].name);
        EXPECT_EQ(a.attendees[i].response, b.attendees[i].response);
        EXPECT_EQ(a.attendees[i].required, b.attendees[i].required);
        EXPECT_EQ(a.attendees[i].self, b.attendees[i].self);
        EXPECT_EQ(a.attendees[i].organizer, b.attendees[i].organizer);
    }
    EXPECT_EQ(a.organizer, b.organizer);
    EXPECT_EQ(a.meetingUrl, b.meetingUrl);
    EXPECT_EQ(a.showAs, b.showAs);
    EXPECT_EQ(a.visibility, b.visibility);
    EXPECT_EQ(a.rsvp, b.rsvp);
    EXPECT_EQ(a.categories, b.categories);
    EXPECT_EQ(a.updated, b.updated);
    EXPECT_EQ(a.dirty, b.dirty);
    EXPECT_EQ(a.deleted, b.deleted);
    EXPECT_EQ(a.extra, b.extra);
}

// The data column's scanner and the parsed-tree reading must give the same
// record for every text: the texts the store writes, hand-made variants of
// every kind the scanner declines, and every prefix and many one-byte
// corruptions of a full text.
TEST(EventDataText, ScannerAndParsedTreeReadEveryTextAlike) {
    Event full;
    full.exdates = {1717200000, -5, 0};
    full.reminders = {10, 0, 1440};
    full.attendees = {{"a@example.test", "Ann \"A\" \\ / 분기", "accepted", false, true, true},
                      {"b@example.test", "tab\there\nline", "needsAction", true, false, false}};
    full.organizer = "a@example.test";
    full.meetingUrl = "https://meet.example.test/abc";
    full.showAs = "free";
    full.visibility = "private";
    full.rsvp = "tentative";
    full.categories = {"work", "😀 emoji", ""};
    // The string puts brackets and a quote inside extra, so a reader that finds the object's end
    // by counting brackets must leave those within strings out of the count.
    full.extra = {{"notify", true}, {"nested", {{"k", {1, 2}}, {"s", "}]\"{"}}}};
    const std::string fullText = EventDataText(full);

    // Many of the hand-made texts sit at the borders of the JSON grammar and the number types:
    // 9223372036854775807 is the largest int64_t, and 2147483648 is one past int32_t. What a text
    // should yield is not written down; the loop below asks that both readers agree.
    std::vector<std::string> texts = {
        fullText,
        EventDataText(Event()),
        "",
        "{}",
        " \t\r\n{ \"showAs\" : \"free\" , \"reminders\" : [ 1 , 2 ] } \n",
        "\xEF\xBB\xBF{\"showAs\":\"free\"}",                           // byte-order mark
        R"({"showAs":"fr\u00e9e","organizer":"\ud83d\ude00"})",        // \u escapes
        R"({"organizer":"a\/b\b\f\n\r\t"})",
        R"({"organizer":"bad \x escape"})",
        "{\"organizer\":\"raw\x01control\"}",
        "{\"organizer\":\"\xC0\xAF overlong\"}",
        "{\"organizer\":\"\xED\xA0\x80 surrogate\"}",
        "{\"organizer\":\"\xF4\x90\x80\x80 too high\"}",
        "{\"organizer\":\"\xE2\x82 cut\"}",
        "{\"organizer\":\"\xF0\x9F\x98\x80 ok\"}",
        std::string("{\"organizer\":\"zero\0byte\"}", 24),
        R"({"exdates":[1.5,2],"reminders":[1e2]})",
        R"({"exdates":[9223372036854775807,-9223372036854775808]})",
        R"({"exdates":[9223372036854775808],"reminders":[18446744073709551616]})",
        R"({"reminders":[2147483647,2147483648,-2147483648,-2147483649]})",
        R"({"exdates":[01]})",
        R"({"exdates":[-]})",
        R"({"exdates":[-0,0]})",
        R"({"exdates":[1,]})",
        R"({"reminders":[5],"reminders":[6,7]})",                       // repeated members
        R"({"extra":{"a":1},"extra":{}})",
        R"({"extra":{},"extra":{"a":[1,{"b":null}]}})",
        R"({"extra":{"a":"\"}"}})",
        R"({"extra":{"a":}})",
        R"({"extra":{"a":1}})",
        R"({"extra":{"a":1}}})",
        R"({"extra":[1]})",
        R"({"attendees":[{}],"categories":[]})",
        R"({"attendees":[{"email":"x","email":"y","self":true,"self":false}]})",
        R"({"attendees":[{"email":"x","unknown":1}]})",
        R"({"attendees":[{"required":null}]})",
        R"({"attendees":[1,{"email":"a"}]})",
        R"({"unknown":[1,2],"showAs":"free"})",
        R"({"showAs":null})",
        R"({"showAs":"free",})",
        R"({"showAs":"free"} x)",
        R"({"showAs":"free"}{})",
        R"({"showAs":truex})",
        R"({"attendees":[{"self":tru}]})",
        "[1,2]",
        "null",
        "  ",
    };
    for (std::size_t length = 0; length < fullText.size(); ++length) texts.push_back(fullText.substr(0, length));
    const char kReplacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', ' ', 'x', '\x80'};
    for (std::size_t at = 0; at < fullText.size(); ++at) {
        std::string changed = fullText;
        // One replacement per position, taken in turn: byte 0 becomes a quote, byte 14 becomes
        // 0x80 and byte 15 a quote again. The number of texts stays equal to the length instead of
        // fifteen times that.
        changed[at] = kReplacements[at % std::size(kReplacements)];
        texts.push_back(changed);
    }

    for (const std::string& text : texts) {
        SCOPED_TRACE("text: '" + text + "'");
        Event scanned, tree;
        ReadEventData(text, scanned);
        ReadEventDataFromTree(text, tree);
        ExpectSameEvent(tree, scanned);
    }

    // Agreement alone would also hold if both readers lost the same member, so the full text is
    // read once more and compared with the event it was written from.
    Event back;
    ReadEventData(fullText, back);
    ExpectSameEvent(full, back);
}

TEST_F(EventStore, SaveAssignsIdentityAndRoundTripsEveryMember) {
    Event e;
    e.calendarId = "cal";
    e.remoteId = "remote-1";
    e.etag = "\"etag-7\"";
    e.title = "Quarterly review 분기";
    e.location = "Room 4";
    e.description = std::string("line one\nline two with \0 zero", 28);
    e.color = "#FF0000";
    e.allDay = true;
    e.start = kFrom;
    e.end = kFrom + kDay;
    e.tz = "Asia/Seoul";
    e.rrule = "FREQ=WEEKLY;BYDAY=MO";
    e.exdates = {kFrom + 7 * kDay, -5};
    e.masterId = "";
    e.originalStart = 0;
    e.cancelled = true;
    e.reminders = {10, 0, 1440};
    e.attendees = {{"a@example.test", "Ann", "accepted", false, true, true},
                   {"b@example.test", "", "needsAction", true, false, false}};
    e.organizer = "a@example.test";
    e.meetingUrl = "https://meet.example.test/abc";
    e.showAs = "free";
    e.visibility = "private";
    e.rsvp = "tentative";
    e.categories = {"work", "분기"};
    e.dirty = true;
    e.deleted = true;
    e.extra = {{"notify", true}, {"nested", {{"k", {1, 2}}}}};

    // updated comes from the clock, so its value cannot be known beforehand. The two readings
    // around the save bound it, with equality allowed because all three may fall in the same
    // second.
    const int64_t before = std::time(nullptr);
    db.SaveEvent(e);
    const int64_t after = std::time(nullptr);

    // The id was left empty, so SaveEvent made one of 32 lowercase hex digits and built the empty
    // uid from it.
    ASSERT_EQ(e.id.size(), 32u);
    EXPECT_EQ(e.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(e.uid, e.id + "@quorvanta");
    EXPECT_GE(e.updated, before);
    EXPECT_LE(e.updated, after);

    std::optional<Event> back = db.GetEvent(e.id);
    ASSERT_TRUE(back);
    ExpectSameEvent(e, *back);

    // An override keeps its series link; a given uid is kept.
    Event over = Make("over", kFrom + 7 * kDay, kFrom + 8 * kDay);
    over.masterId = e.id;
    over.originalStart = kFrom + 7 * kDay;
    over.uid = "given-uid";
    db.SaveEvent(over);
    EXPECT_EQ(over.uid, "given-uid");
    std::optional<Event> overBack = db.GetEvent("over");
    ASSERT_TRUE(overBack);
    ExpectSameEvent(over, *overBack);

    // A save replaces the whole row.
    Event plain = Make(e.id, 5, 6);
    plain.uid = e.uid;
    db.SaveEvent(plain);
    back = db.GetEvent(e.id);
    ASSERT_TRUE(back);
    ExpectSameEvent(plain, *back);
}

// A listing reads a data text equal to one of the last two distinct ones by
// copying the members of a row that carried it, and the visiting listing
// reads every row into the event of the row before: runs of equal texts,
// texts that alternate or differ in one member, a damaged text between them
// and rows with every member set between bare ones must each read exactly as
// the row read alone.
TEST_F(EventStore, ListingReadsEachRowAsItsOwnLookupDoes) {
    Event withExtra = Make("", kFrom, kFrom + kHour);
    withExtra.extra = {{"etagHint", "x"}};
    withExtra.attendees = {{"a@example.test", "Ann", "accepted", false, true, false}};
    withExtra.categories = {"work"};
    withExtra.remoteId = "r1";
    withExtra.etag = "\"e1\"";
    withExtra.location = "Room 1";
    withExtra.description = "notes";
    withExtra.color = "#112233";
    withExtra.tz = "Asia/Seoul";
    withExtra.allDay = true;
    withExtra.organizer = "o@example.test";
    withExtra.meetingUrl = "https://meet.example.test/x";
    withExtra.showAs = "free";
    withExtra.visibility = "private";
    withExtra.rsvp = "accepted";
    withExtra.dirty = true;
    Event plain = Make("", kFrom, kFrom + kHour);
    Event reminded = Make("", kFrom, kFrom + kHour);
    reminded.reminders = {10};
    Event excluded = Make("", kFrom, kFrom + kHour);
    excluded.exdates = {kFrom + kDay};
    excluded.rrule = "FREQ=DAILY;COUNT=3";
    Event remindedLater = reminded;
    remindedLater.reminders = {20};  // a text of the same length as reminded's
    // Rows 0 and 1 form a run, row 3 returns to their text after row 2, and rows 5 and 6 differ in
    // one number as saved. Rows 7 and 9 share a text, with row 8, damaged below, between them.
    const std::vector<Event*> pattern = {&withExtra, &withExtra, &plain,    &withExtra, &reminded,
                                         &reminded,  &remindedLater, &excluded, &plain, &excluded,
                                         &excluded,  &withExtra, &reminded};
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The copy has an empty id, so SaveEvent gives it a row of its own. Starts rise by an hour
        // per row, so insertion order and start order agree and the rows keep the neighbours the
        // pattern gives them in either order.
        Event e = *pattern[i];
        e.title = "row " + std::to_string(i);
        e.start += static_cast<int64_t>(i) * kHour;
        e.end += static_cast<int64_t>(i) * kHour;
        db.SaveEvent(e);
        ids.push_back(e.id);
    }
    Exec("UPDATE events SET data='{\"reminders\":[1,\"x\"]' WHERE id='" + ids[8] + "'");
    // A text with fewer members than the writer writes, read where a text
    // with all of them was read before.
    Exec("UPDATE events SET data='{\"reminders\":[5]}' WHERE id='" + ids[5] + "'");

    const std::vector<Event> listed = db.ListEventsOfCalendar("cal", false);
    ASSERT_EQ(listed.size(), pattern.size());
    for (const Event& e : listed) {
        std::optional<Event> alone = db.GetEvent(e.id);
        ASSERT_TRUE(alone);
        ExpectSameEvent(*alone, e);
    }
    const std::vector<Event> ranged = db.EventsForRange({}, kFrom, kTo);
    ASSERT_EQ(ranged.size(), pattern.size());
    for (const Event& e : ranged) ExpectSameEvent(*db.GetEvent(e.id), e);
    std::vector<std::string> visitedIds;
    // The callback runs GetEvent on the same Db while the visit is under way, so the visit has to
    // allow calls back into the database from its own thread. The event passed in is reused for
    // the next row, so whatever is kept, such as the id here, must be copied out.
    db.VisitEventsForRange({}, kFrom, kTo, [&](const Event& e) {
        Event alone = *db.GetEvent(e.id);
        alone.remoteId.clear();  // a listing has no use for them
        alone.etag.clear();
        ExpectSameEvent(alone, e);
        visitedIds.push_back(e.id);
    });
    std::vector<std::string> rangedIds;
    for (const Event& e : ranged) rangedIds.push_back(e.id);
    EXPECT_EQ(visitedIds, rangedIds);
}

// The connection has no mutex of SQLite's own: listings and saves from
// several threads at once are kept apart by Db::mutex alone.
TEST_F(EventStore, ListingsAndSavesFromSeveralThreads) {
    // Two writers and two readers share the fixture's one connection. Ids such as "t0-7" and
    // "t1-7" do not collide, so the writers insert 200 separate rows, the last of them starting 99
    // hours after kFrom and well inside the window.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 100; ++i) {
                Event e = Make("t" + std::to_string(t) + "-" + std::to_string(i), kFrom + i * kHour,
                               kFrom + i * kHour + kHour);
                // Gives the event exactly one reminder, with three values in turn. A listing that
                // mixed two rows or read a half-finished one could show a different count.
                e.reminders = {i % 3};
                db.SaveEvent(e);
            }
        });
    }
    std::vector<std::size_t> seen[2];
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([this, &seen, t] {
            for (int i = 0; i < 50; ++i) {
                const std::vector<Event> found = db.EventsForRange({}, kFrom, kTo);
                for (const Event& e : found) ASSERT_EQ(e.reminders.size(), 1u) << e.id;
                seen[t].push_back(found.size());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Rows are only added while the readers run, so a later listing cannot find fewer than an
    // earlier one.
    for (const auto& counts : seen) EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(db.EventsForRange({}, kFrom, kTo).size(), 200u);
}

// Each case saves a sound row, overwrites its data column with SQL and reads it back. A column
// that is not a JSON object gives all defaults; inside an object, a member of the wrong type falls
// back by itself and its neighbours are kept, as showAs "free" is beside a bad extra.
TEST_F(EventStore, DamagedDataColumnReadsAsDefaultsWithoutFailingTheListing) {
    const struct {
        const char* name;
        const char* data;  // nullptr: SQL NULL
        // In the last case five elements read as {100, 2}: 2.9 loses its fraction, while the
        // string, the null and 1e300, too large for int64_t, are dropped. In reminders, 4294967296
        // is dropped as well and does not wrap round to 0.
        std::vector<int64_t> exdates;
        std::vector<int32_t> reminders;
        size_t attendees;
        const char* showAs;
        std::vector<std::string> categories;
        nlohmann::json extra;
    } kCases[] = {
        {"empty", "", {}, {}, 0, "busy", {}, nlohmann::json::object()},
        {"null column", nullptr, {}, {}, 0, "busy", {}, nlohmann::json::object()},
        {"not json", "{oops", {}, {}, 0, "busy", {}, nlohmann::json::object()},
        {"an array", "[1,2]", {}, {}, 0, "busy", {}, nlohmann::json::object()},
        {"extra is an array", R"({"extra":[1],"showAs":"free"})", {}, {}, 0, "free", {}, nlohmann::json::object()},
        {"members of the wrong type",
         R"({"exdates":"x","reminders":{"a":1},"attendees":null,"showAs":5,"categories":"work","extra":"e"})",
         {}, {}, 0, "busy", {}, nlohmann::json::object()},
        {"elements of the wrong type",
         R"({"exdates":[100,"x",2.9,1e300,null],"reminders":[5,"a",10,4294967296],)"
         R"("attendees":[1,{"email":"a@x","required":"yes","self":1},"b"],"categories":[1,"w",null]})",
         {100, 2}, {5, 10}, 1, "busy", {"w"}, nlohmann::json::object()},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string id = "e" + std::to_string(n++);
        Saved(Make(id, kFrom, kFrom + kHour));
        {
            // A bound parameter lets one statement store either a text or NULL: parameter 1 is
            // left unbound for the NULL case, and SQLite treats an unbound parameter as NULL.
            Statement set(db, "UPDATE events SET data=? WHERE id=?");
            if (c.data) set.BindText(1, c.data);
            set.BindText(2, id);
            set.Step();
        }
        std::optional<Event> e = db.GetEvent(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->exdates, c.exdates);
        EXPECT_EQ(e->reminders, c.reminders);
        ASSERT_EQ(e->attendees.size(), c.attendees);
        if (c.attendees) {
            EXPECT_EQ(e->attendees[0].email, "a@x");
            EXPECT_EQ(e->attendees[0].response, "needsAction");
            EXPECT_TRUE(e->attendees[0].required);
            EXPECT_FALSE(e->attendees[0].self);
        }
        EXPECT_EQ(e->showAs, c.showAs);
        EXPECT_EQ(e->visibility, "default");
        EXPECT_EQ(e->categories, c.categories);
        EXPECT_EQ(e->extra, c.extra);
    }
    // Every damaged row still shows up in the listings.
    EXPECT_EQ(db.ListEventsOfCalendar("cal", false).size(), std::size(kCases));
    EXPECT_EQ(db.EventsForRange({}, kFrom, kTo).size(), std::size(kCases));
}

// The query is wider than the window by a day at each end: a single event counts when it ends
// after kFrom - kDay and starts before kTo + kDay. One of zero length also counts exactly at kFrom
// - kDay. The ids describe the cases, so a mismatch prints in words.
TEST_F(EventStore, RangeQueryFindsEveryEventThatCanTouchTheWindow) {
    // An event of at most a day that ends after kFrom - kDay must start after this edge, so a
    // search by start need look no further back. One of a day and a second, starting on the edge,
    // ends at kFrom - kDay + 1 and is wanted, so the branch for longer events has to find it.
    const int64_t kDaysEdge = kFrom - 2 * kDay;  // where events by start hand over to those longer than a day
    // The same sum one step up: 32 days of length and one of margin make 33 * 86400 = 2851200. The
    // case that starts on this edge is 32 days and one second long, so it already belongs to the
    // long events.
    const int64_t kLongEdge = kFrom - 2851200;  // 33 days before: and those to events longer than 32 days
    const struct {
        const char* id;
        int64_t start, end;
        const char* rrule;
        bool expected;
    } kCases[] = {
        {"inside", kFrom + kDay, kFrom + kDay + kHour, "", true},
        {"40 days before to 10 after (long branch)", kFrom - 40 * kDay, kFrom + 10 * kDay, "", true},
        {"40 days before to 20 before", kFrom - 40 * kDay, kFrom - 20 * kDay, "", false},
        {"zero length an hour before", kFrom - kHour, kFrom - kHour, "", true},
        {"zero length exactly a day before", kFrom - kDay, kFrom - kDay, "", true},
        {"zero length two days before", kFrom - 2 * kDay, kFrom - 2 * kDay, "", false},
        {"ends exactly a day before", kFrom - 2 * kDay, kFrom - kDay, "", false},
        {"ends a second later", kFrom - 2 * kDay, kFrom - kDay + 1, "", true},
        {"starts just before the day after to", kTo + kDay - 1, kTo + kDay + kHour, "", true},
        {"starts on the day after to", kTo + kDay, kTo + kDay + kHour, "", false},
        {"a day long, from the two-day edge", kDaysEdge, kDaysEdge + kDay, "", false},
        {"a day long, from a second after it", kDaysEdge + 1, kDaysEdge + kDay + 1, "", true},
        {"a day and a second, from the edge", kDaysEdge, kDaysEdge + kDay + 1, "", true},
        {"a day and a second, from a second before", kDaysEdge - 1, kDaysEdge + kDay, "", false},
        {"a day and two seconds, from a second before", kDaysEdge - 1, kDaysEdge + kDay + 1, "", true},
        {"ten days, from a week before", kFrom - 7 * kDay, kFrom + 3 * kDay, "", true},
        {"32 days, ending in the window", kFrom - 31 * kDay, kFrom + kDay, "", true},
        {"starts on the 33-day edge", kLongEdge, kFrom - kDay + 1, "", true},
        {"starts a second before the edge", kLongEdge - 1, kFrom - kDay + 1, "", true},
        {"long event around the window", kFrom - 400 * kDay, kTo + 400 * kDay, "", true},
        {"master from a year ago", kFrom - 365 * kDay, kFrom - 365 * kDay + kHour, "FREQ=DAILY", true},
        {"master starting just before the day after to", kTo + kDay - 1, kTo + kDay, "FREQ=DAILY", true},
        {"master starting after to + 1 day", kTo + kDay, kTo + kDay + kHour, "FREQ=DAILY", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : kCases) {
        Event e = Make(c.id, c.start, c.end);
        // An rrule makes the row a master, and its own end no longer decides: the one from a year
        // ago is expected, since later occurrences may fall in the window. A master is left out
        // when it starts at kTo + kDay or later.
        e.rrule = c.rrule;
        db.SaveEvent(e);
        if (c.expected) expected.push_back(c.id);
    }
    // Never returned: overrides (even inside the window), tombstones.
    Event over = Make("override", kFrom + kDay, kFrom + 2 * kDay);
    over.masterId = "master from a year ago";
    over.originalStart = kFrom + kDay;
    db.SaveEvent(over);
    Event gone = Make("tombstone", kFrom + kDay, kFrom + 2 * kDay);
    gone.deleted = true;
    gone.dirty = true;
    db.SaveEvent(gone);
    Event goneMaster = Make("deleted master", kFrom, kFrom + kHour);
    goneMaster.rrule = "FREQ=DAILY";
    goneMaster.deleted = true;
    db.SaveEvent(goneMaster);
    // Rows written by older versions or other tools may hold NULL here.
    Saved(Make("null columns", kFrom + kDay, kFrom + 2 * kDay));
    // In SQL a comparison with NULL is neither true nor false, so a plain test for the empty
    // string would drop this row without an error. The query has to treat NULL here like an empty
    // string.
    Exec("UPDATE events SET master_id=NULL, rrule=NULL WHERE id='null columns'");
    expected.push_back("null columns");

    std::sort(expected.begin(), expected.end());
    std::vector<Event> found = db.EventsForRange({}, kFrom, kTo);
    // Each event once: the branches do not overlap.
    EXPECT_EQ(Ids(found), expected);
    EXPECT_EQ(found.size(), expected.size());
}

// The rows are spread over the branches: a1 and c1 are short events, a2 is a series from 100 days
// ago and b1 is 90 days long. A branch without the calendar filter would let a foreign row
// through. An empty set means all calendars, while an unknown id finds nothing.
TEST_F(EventStore, RangeQueryFiltersByCalendarSet) {
    Saved(Make("a1", kFrom, kFrom + kHour, "a"));
    Event aMaster = Make("a2", kFrom - 100 * kDay, kFrom - 100 * kDay + kHour, "a");
    aMaster.rrule = "FREQ=WEEKLY";
    db.SaveEvent(aMaster);
    Saved(Make("b1", kFrom - 60 * kDay, kTo, "b"));
    Saved(Make("c1", kFrom, kFrom + kHour, "c"));

    const struct {
        std::set<std::string> calendars;
        std::vector<std::string> ids;
    } kCases[] = {
        {{}, {"a1", "a2", "b1", "c1"}},
        {{"a"}, {"a1", "a2"}},
        {{"b", "a"}, {"a1", "a2", "b1"}},
        {{"zzz"}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.calendars.size());
        EXPECT_EQ(Ids(db.EventsForRange(c.calendars, kFrom, kTo)), c.ids);
    }
}

// Checks the statement's text, since the values bound to it must match its placeholders: 15 fixed
// ones plus the id list in four branches, so two calendars give 15 + 4 * 2 = 23.
TEST_F(EventStore, RangeStatementRepeatsTheIdListInEachBranch) {
    const std::string two = EventsForRangeSql(2);
    size_t lists = 0;
    for (size_t at = two.find("calendar_id IN (?,?)"); at != std::string::npos;
         at = two.find("calendar_id IN (?,?)", at + 1))
        ++lists;
    EXPECT_EQ(lists, 4u);
    EXPECT_EQ(std::count(two.begin(), two.end(), '?'), 23);
    const std::string none = EventsForRangeSql(0);
    EXPECT_EQ(none.find("calendar_id IN"), std::string::npos);
    EXPECT_EQ(std::count(none.begin(), none.end(), '?'), 15);
    // The partial-index terms, word for word.
    EXPECT_NE(none.find("rrule<>''"), std::string::npos);
    // 86400 is one day and 2764800 is 32 days. SQLite uses a partial index when the query's terms
    // imply the index's own condition, so the numbers must stand as literals; a bound value would
    // hide that from the planner.
    EXPECT_NE(none.find("end-start>86400"), std::string::npos);
    EXPECT_NE(none.find("end-start>2764800"), std::string::npos);
}

TEST_F(EventStore, RangeQueryPlanUsesThePartialIndexes) {
    // EXPLAIN QUERY PLAN returns the planner's steps and does not run the select, so zeros will do
    // for the 15 values. Column 3, counted from 0, holds the readable detail.
    Statement plan(db, "EXPLAIN QUERY PLAN " + EventsForRangeSql(0));
    for (int i = 1; i <= 15; ++i) plan.BindInt64(i, 0);
    std::string details;
    while (plan.Step()) details += plan.ColumnText(3) + "\n";
    SCOPED_TRACE(details);
    EXPECT_NE(details.find("ix_events_series"), std::string::npos);
    EXPECT_NE(details.find("ix_events_time"), std::string::npos);
    EXPECT_NE(details.find("ix_events_days"), std::string::npos);
    EXPECT_NE(details.find("ix_events_long"), std::string::npos);
    EXPECT_EQ(details.find("SCAN events"), std::string::npos);
}

TEST_F(EventStore, OverridesAreFoundAndDeletedWithTheirMaster) {
    Event master = Make("m", kFrom, kFrom + kHour);
    master.rrule = "FREQ=DAILY";
    db.SaveEvent(master);
    Event other = Make("other", kFrom, kFrom + kHour);
    other.rrule = "FREQ=DAILY";
    db.SaveEvent(other);
    // Stores an override moved an hour later than the occurrence it replaces, so start and
    // originalStart differ and a lookup by the wrong one of them finds nothing.
    auto addOverride = [&](const std::string& id, const std::string& masterId, int64_t original, bool deleted) {
        Event o = Make(id, original + kHour, original + 2 * kHour);
        o.masterId = masterId;
        o.originalStart = original;
        o.deleted = deleted;
        db.SaveEvent(o);
    };
    addOverride("m-1", "m", kFrom + kDay, false);
    addOverride("m-2", "m", kFrom + 2 * kDay, true);  // a tombstone
    addOverride("other-1", "other", kFrom + kDay, false);

    EXPECT_EQ(Ids(db.ListExceptions("m")), (std::vector<std::string>{"m-1", "m-2"}));
    std::optional<Event> found = db.FindException("m", kFrom + 2 * kDay);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "m-2");
    EXPECT_FALSE(db.FindException("m", kFrom + 3 * kDay));
    // The rows m and other have an empty masterId themselves, so a lookup that compared the empty
    // id like any other could return one of them.
    EXPECT_FALSE(db.FindException("", 0));  // a single event is nobody's override

    // Removes the rows outright, not as tombstones, which GetEvent would still return. The
    // overrides go too, including m-2, which was already marked deleted.
    db.DeleteEvent("m");
    EXPECT_FALSE(db.GetEvent("m"));
    EXPECT_TRUE(db.ListExceptions("m").empty());
    EXPECT_TRUE(db.GetEvent("other"));
    EXPECT_EQ(Ids(db.ListExceptions("other")), std::vector<std::string>{"other-1"});
}

// The batched lookup gives each master exactly the rows ListExceptions gives
// it, across the 200-id statements, and stays on ix_events_exc.
TEST_F(EventStore, OverridesOfManyMastersMatchTheLookupPerMaster) {
    std::vector<std::string> masters;
    {
        Db::Transaction tx(db);
        for (int m = 0; m < 450; ++m) {
            Event master = Make("m" + std::to_string(m), kFrom, kFrom + kHour);
            master.rrule = "FREQ=DAILY";
            db.SaveEvent(master);
            masters.push_back(master.id);
            // m % 3 gives 150 masters each with none, one and two overrides, so 150 * (0 + 1 + 2)
            // = 450 in all. Those of every fifth master are tombstones, which the batched lookup
            // must return just as ListExceptions does.
            for (int k = 0; k < m % 3; ++k) {  // none, one or two
                Event o = Make(master.id + "-" + std::to_string(k), kFrom + (k + 1) * kDay, kFrom + (k + 1) * kDay + kHour);
                o.masterId = master.id;
                o.originalStart = kFrom + (k + 1) * kDay;
                o.deleted = m % 5 == 0;
                db.SaveEvent(o);
            }
        }
        Event stray = Make("stray", kFrom, kFrom + kHour);  // an override of a master not asked for
        stray.masterId = "elsewhere";
        stray.originalStart = kFrom;
        db.SaveEvent(stray);
        tx.Commit();
    }
    std::vector<std::string> expected;
    for (const std::string& m : masters) {
        for (const Event& o : db.ListExceptions(m)) expected.push_back(o.id);
    }
    // At 200 ids to a statement, 450 ids take three, the last holding 50, so a mistake at a
    // boundary would lose or repeat rows. Both lists are sorted below because the order across
    // masters is not compared.
    std::vector<Event> all = db.ListExceptionsOfMasters(masters);
    std::vector<std::string> got;
    for (const Event& o : all) got.push_back(o.id);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), 450u);
    // With more ids than stored overrides, one pass over all of them gives
    // the same rows (the stray one still left out).
    std::vector<std::string> more = masters;
    // Tips the balance: 460 ids are more than the 451 stored overrides, the stray one included,
    // where 450 were not. The absent ids have no rows and must add nothing.
    for (int m = 0; m < 10; ++m) more.push_back("absent" + std::to_string(m));
    got.clear();
    for (const Event& o : db.ListExceptionsOfMasters(more)) got.push_back(o.id);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // The checks above compare ids alone; this one compares a whole record with its single lookup.
    // m5-1 is its master's second override and a tombstone, since 5 % 3 is 2 and 5 % 5 is 0.
    ExpectSameEvent(*db.GetEvent("m5-1"), *std::find_if(all.begin(), all.end(),
                                                         [](const Event& e) { return e.id == "m5-1"; }));
    EXPECT_TRUE(db.ListExceptionsOfMasters({}).empty());

    Statement plan(db, "EXPLAIN QUERY PLAN " + ExceptionsOfMastersSql());
    std::string details;
    while (plan.Step()) details += plan.ColumnText(3) + "\n";
    SCOPED_TRACE(details);
    EXPECT_NE(details.find("ix_events_exc"), std::string::npos);
    EXPECT_EQ(details.find("SCAN events"), std::string::npos);
}

TEST_F(EventStore, DeleteOfASeriesIsAllOrNothing) {
    Event master = Make("m", kFrom, kFrom + kHour);
    master.rrule = "FREQ=DAILY";
    db.SaveEvent(master);
    Event o = Make("m-1", kFrom + kDay, kFrom + kDay + kHour);
    o.masterId = "m";
    o.originalStart = kFrom + kDay;
    db.SaveEvent(o);
    // The trigger refuses to delete the master but lets its override go. ABORT undoes just the
    // statement that failed, so an override deleted by an earlier statement comes back only if the
    // whole transaction is rolled back.
    Exec("CREATE TRIGGER keep_master BEFORE DELETE ON events WHEN old.id='m' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(db.DeleteEvent("m"), DbError);
    EXPECT_TRUE(db.GetEvent("m"));
    EXPECT_TRUE(db.GetEvent("m-1"));  // rolled back with the master
    // The failed guard left no transaction behind.
    Exec("DROP TRIGGER keep_master");
    db.DeleteEvent("m");
    EXPECT_FALSE(db.GetEvent("m-1"));
}

TEST_F(EventStore, LookupsByRemoteIdAndUid) {
    Event master = Make("m", kFrom, kFrom + kHour);
    master.uid = "series@remote";
    master.remoteId = "r1";
    master.rrule = "FREQ=DAILY";
    db.SaveEvent(master);
    Event over = Make("o", kFrom, kFrom + kHour);
    // Shares the uid with its master, as the overrides of a series do in iCalendar, so
    // FindMasterByUid must also tell the two rows apart by masterId.
    over.uid = "series@remote";
    over.masterId = "m";
    over.originalStart = kFrom;
    db.SaveEvent(over);
    Event tomb = Make("t", kFrom, kFrom + kHour);
    tomb.uid = "gone@remote";
    tomb.remoteId = "r2";
    tomb.deleted = true;
    db.SaveEvent(tomb);

    std::optional<Event> byUid = db.FindMasterByUid("cal", "series@remote");
    ASSERT_TRUE(byUid);
    EXPECT_EQ(byUid->id, "m");
    EXPECT_FALSE(db.FindMasterByUid("other-cal", "series@remote"));
    EXPECT_FALSE(db.FindMasterByUid("cal", "gone@remote"));  // live rows only

    std::optional<Event> byRemote = db.FindEventByRemoteId("cal", "r2");  // tombstones included
    ASSERT_TRUE(byRemote);
    EXPECT_EQ(byRemote->id, "t");
    EXPECT_TRUE(byRemote->deleted);
    EXPECT_FALSE(db.FindEventByRemoteId("other-cal", "r1"));
}

TEST_F(EventStore, DirtyRowsAndTombstones) {
    auto save = [&](const std::string& id, bool dirty, bool deleted, const std::string& cal = "cal") {
        Event e = Make(id, kFrom, kFrom + kHour, cal);
        e.dirty = dirty;
        e.deleted = deleted;
        db.SaveEvent(e);
    };
    save("clean", false, false);
    save("changed", true, false);
    // Both flags are set: the row is a tombstone and still dirty, so ListDirtyEvents returns it
    // and DeleteCleanEvents must leave it in place.
    save("removed", true, true);
    save("elsewhere", false, false, "other");

    EXPECT_EQ(Ids(db.ListDirtyEvents("cal")), (std::vector<std::string>{"changed", "removed"}));
    EXPECT_EQ(Ids(db.ListEventsOfCalendar("cal", false)), (std::vector<std::string>{"changed", "clean"}));
    EXPECT_EQ(Ids(db.ListEventsOfCalendar("cal", true)), (std::vector<std::string>{"changed", "clean", "removed"}));

    // Drops the rows of one calendar whose dirty flag is not set. The row elsewhere is clean too
    // and stays because it belongs to another calendar.
    db.DeleteCleanEvents("cal");
    EXPECT_EQ(Ids(db.ListEventsOfCalendar("cal", true)), (std::vector<std::string>{"changed", "removed"}));
    EXPECT_TRUE(db.GetEvent("elsewhere"));
}

TEST_F(EventStore, SearchMatchesTheTextLiterally) {
    // % and _ are wildcards in SQL LIKE and must count as plain characters here. 50XX_off would
    // match 50%_off if % stood for any run of characters, and 50%-off would if _ stood for any
    // single one; neither row is expected in the first case.
    const struct {
        const char* id;
        const char* title;
        const char* location;
        const char* description;
    } kRows[] = {
        {"exact", "Big 50%_off sale", "", ""},
        {"in location", "", "Shop (50%_OFF corner)", ""},
        {"in description", "", "", "see 50%_off!"},
        {"percent as wildcard", "50 percent off: 50XX_off", "", ""},
        {"underscore as wildcard", "50%-off", "", ""},
        {"backslash", "C:\\temp\\50%_off", "", ""},
        {"slash", "C:/temp/50%_off", "", ""},
    };
    for (const auto& r : kRows) {
        Event e = Make(r.id, kFrom, kFrom + kHour);
        e.title = r.title;
        e.location = r.location;
        e.description = r.description;
        db.SaveEvent(e);
    }
    Event tomb = Make("tombstone", kFrom, kFrom + kHour);
    tomb.title = "50%_off";
    tomb.deleted = true;
    db.SaveEvent(tomb);

    const struct {
        const char* text;
        std::vector<std::string> ids;
    } kCases[] = {
        {"50%_off", {"backslash", "exact", "in description", "in location", "slash"}},
        {"\\temp\\", {"backslash"}},
        {"%", {"backslash", "exact", "in description", "in location", "slash", "underscore as wildcard"}},
        {"_", {"backslash", "exact", "in description", "in location", "percent as wildcard", "slash"}},
        {"BIG", {"exact"}},
        {"nothing like it", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Ids(db.SearchEvents(c.text)), c.ids);
    }
}

TEST_F(EventStore, SearchReturnsTheNewest200) {
    {
        Db::Transaction tx(db);
        // One row more than the limit, with starts an hour apart from e0 to e200, so no two rows
        // tie and the one dropped must be e0.
        for (int i = 0; i < 201; ++i) {
            Event e = Make("e" + std::to_string(i), kFrom + i * kHour, kFrom + i * kHour + 60);
            e.title = "standup";
            db.SaveEvent(e);
        }
        tx.Commit();
    }
    std::vector<Event> found = db.SearchEvents("standup");
    ASSERT_EQ(found.size(), 200u);
    EXPECT_EQ(found.front().id, "e200");
    EXPECT_EQ(found.back().id, "e1");  // the oldest start is the one left out
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                               [](const Event& a, const Event& b) { return a.start > b.start; }));
}

TEST_F(EventStore, FingerprintFollowsTheLiveEvents) {
    // The text holds the number of live events, the sum of their updated times as a floating-point
    // number and the largest of those times; without events all three are zero.
    EXPECT_EQ(db.CalendarFingerprint("cal"), "0:0.0:0");

    Saved(Make("a", kFrom, kFrom + kHour));
    Saved(Make("b", kFrom, kFrom + kHour));
    Event tomb = Make("c", kFrom, kFrom + kHour);
    tomb.deleted = true;
    db.SaveEvent(tomb);
    // Puts one known stamp on all three rows. The two live events give 2 * 1700000000 =
    // 3400000000; had the tombstone counted, the text would begin with 3 and the sum would be
    // 5100000000.
    Exec("UPDATE events SET updated=1700000000");
    EXPECT_EQ(db.CalendarFingerprint("cal"), "2:3400000000.0:1700000000");

    Event a = *db.GetEvent("a");
    db.SaveEvent(a);  // stamps a new updated
    const std::string afterSave = db.CalendarFingerprint("cal");
    EXPECT_NE(afterSave, "2:3400000000.0:1700000000");

    db.DeleteEvent("b");
    // Compares the count alone, since the rest depends on the clock reading stored when a was
    // saved.
    EXPECT_EQ(db.CalendarFingerprint("cal").substr(0, 2), "1:");
}

}  // namespace
}  // namespace qv
