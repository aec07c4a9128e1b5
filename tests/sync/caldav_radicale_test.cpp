// CalDAV against a real radicale started for each test: discovery, account
// creation, the calendar list (acceptance, colours, names, read-only, ctag),
// uploads with their preconditions, downloads with overrides, the 400-day
// window, changes made by another device, and a round trip into a second
// account.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "platform/data_protection.h"
#include "support/dav_servers.h"
#include "support/store_test.h"
#include "sync/calendar_palette.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_provider.h"
#include "sync/xml_reader.h"

namespace qv {
namespace {

// Times in these tests are Unix seconds, so day offsets are multiples of this: today + 3 * kDay is
// midnight UTC three days ahead.
constexpr int64_t kDay = 86400;

// Gives each test its own server and store. Tests act in three roles: the local editor writes rows
// through db, another device talks to the server through server->Peer, and Sync brings the two
// together. Helpers return copies of rows, so a test has to fetch a calendar or event again to see
// what a later Sync did to it.
class CalDavRadicaleTest : public test::StoreTest {
protected:
    // The base class comes first because the helpers below work on the store it prepares. The
    // server offers one read-only collection, which the tests find at /user/shared/ without
    // creating it, so it counts in calendar list totals.
    void SetUp() override {
        StoreTest::SetUp();
        test::DavServer::Options options;
        options.readOnlyCollections = {"shared"};
        server = std::make_unique<test::DavServer>(test::DavServer::Kind::Radicale, options);
        // Rounded down to midnight UTC and fixed once per test, so the times a test writes and the
        // times it expects come from the same base even if the clock passes midnight during the
        // run.
        today = FloorDays(std::time(nullptr)) * kDay;
    }
    // The reverse of SetUp: the server goes before the base class cleans up.
    void TearDown() override {
        server.reset();
        StoreTest::TearDown();
    }

    // The path is only where discovery starts; "/" and "/user/" lead to the same calendars. The
    // name is left empty, which makes the username the account name. No calendars are available to
    // a test until it calls Sync.
    Account AddAccount(const std::string& path = "/") {
        return AddCalDavAccount(server->Url(path), server->User(), server->Password(), "", db);
    }
    // A new provider for each pass, so no provider object carries anything from one pass to the
    // next.
    void Sync(Account& account) { CalDavProvider(db).Sync(account); }

    // The stored remoteId is the full URL, so the path must match exactly, including the trailing
    // slash. Returns nullopt when the account has no such calendar; callers that dereference the
    // result at once count on an earlier Sync having found it.
    std::optional<Calendar> CalendarAt(const Account& account, const std::string& path) {
        for (const Calendar& c : db.ListCalendars(account.id))
            if (c.remoteId == server->Url(path)) return c;
        return std::nullopt;
    }
    // Overrides of a series count as rows of their own here: the round trip expects 3 for a
    // series, its override and an all-day event.
    std::vector<Event> Events(const Calendar& calendar) { return db.ListEventsOfCalendar(calendar.id, false); }
    // Returns the first match, so titles must be unique within a calendar for the result to be
    // definite. An override is found by its own title, not by that of its series.
    std::optional<Event> ByTitle(const Calendar& calendar, const std::string& title) {
        for (const Event& e : Events(calendar))
            if (e.title == title) return e;
        return std::nullopt;
    }

    // A local event as the editor leaves it: dirty, no href yet.
    Event NewLocalEvent(const Calendar& calendar, const std::string& title, int64_t start) {
        Event e;
        e.calendarId = calendar.id;
        e.title = title;
        e.start = start;
        e.end = start + 3600;
        e.dirty = true;
        // Saved before it is returned, because callers look the row up by the returned id. A
        // caller that changes the copy, such as its uid, has to save it again.
        db.SaveEvent(e);
        return e;
    }

    // The calendar text another device would PUT: a one-hour event with UTC times. The extra lines
    // go in after the standard ones, within the same component.
    std::string PeerEvent(const std::string& uid, const std::string& title, int64_t start,
                          std::vector<std::string> extra = {}) {
        // DTSTAMP is required by iCalendar but not examined here, so a constant will do.
        std::vector<std::string> lines = {"UID:" + uid, "DTSTAMP:20260101T000000Z",
                                          "DTSTART:" + FormatIcsUtcDateTime(start),
                                          "DTEND:" + FormatIcsUtcDateTime(start + 3600), "SUMMARY:" + title};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return test::IcsWith({lines});
    }

    std::unique_ptr<test::DavServer> server;
    int64_t today = 0;
};

TEST_F(CalDavRadicaleTest, DiscoveryFromTheRootTheUserAndAMissingPath) {
    const CalDavCredentials good{server->User(), server->Password()};
    // "/nothing/" answers 404; the well-known address then answers 301 to "/".
    for (const char* path : {"/", "/user/", "/nothing/"}) {
        // Adds the path to any failure message; without it a failure would not show which of the
        // three starting points went wrong.
        SCOPED_TRACE(path);
        const CalDavDiscovery found = DiscoverCalDav(server->Url(path), good);
        // Radicale uses the user's collection both as the principal and as the calendar home, so
        // both expectations name the same URL. They are compared as full URLs, not as server
        // paths.
        EXPECT_EQ(found.principal, server->Url("/user/"));
        EXPECT_EQ(found.home, server->Url("/user/"));
    }
}

// Covers a wrong password at two moments: while the account is being added, when nothing may be
// stored, and during a later sync, when the account exists and must be flagged. The two cases
// carry different messages.
TEST_F(CalDavRadicaleTest, AuthenticationFailures) {
    const CalDavCredentials wrong{server->User(), "wrong"};
    try {
        DiscoverCalDav(server->Url("/"), wrong);
        // Reached only if no exception came. Without this line the test would pass silently when
        // the wrong password is accepted.
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "CalDAV authentication failed: check the username and (app) password");
    }
    EXPECT_THROW(AddCalDavAccount(server->Url("/"), server->User(), "wrong", "", db), RpcFailure);
    // The refused attempt above must not leave an account row behind.
    EXPECT_TRUE(db.ListAccounts().empty());

    // A password changed on the server after the account was made.
    Account account = AddAccount();
    // The config holds the password in protected form, so the wrong one is protected as well. The
    // failure then comes from the server's answer and not from reading the stored value.
    account.config["password"] = DpapiProtect("changed");
    db.SaveAccount(account);
    try {
        Sync(account);
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "CalDAV authentication failed");
    }
    // Read back from the store rather than from the local variable: the status must have been
    // saved even though Sync ended in an exception.
    EXPECT_EQ(db.GetAccount(account.id)->status, "needAttention");
}

TEST_F(CalDavRadicaleTest, AccountKeepsThePasswordOnlyProtected) {
    const Account account = AddCalDavAccount(server->Url("/"), server->User(), server->Password(), "Mine", db);
    const Account stored = *db.GetAccount(account.id);
    EXPECT_EQ(stored.provider, "caldav");
    EXPECT_EQ(stored.name, "Mine");
    EXPECT_EQ(stored.email, server->User());
    EXPECT_EQ(stored.order, 0);
    EXPECT_EQ(stored.config["url"], server->Url("/"));
    EXPECT_EQ(stored.config["username"], server->User());
    EXPECT_EQ(stored.config["principal"], server->Url("/user/"));
    EXPECT_EQ(stored.config["home"], server->Url("/user/"));
    const std::string kept = stored.config["password"];
    // Looks for the plain password anywhere in the stored text, so a value with only a prefix or
    // wrapper added would fail too. The next check shows that the password can still be recovered.
    EXPECT_EQ(kept.find(server->Password()), std::string::npos);
    EXPECT_EQ(DpapiUnprotect(kept), server->Password());
    // An empty name falls back to the username. This also adds a second account for the same
    // server and user, which is allowed and is why the count at the end is 2.
    EXPECT_EQ(AddCalDavAccount(server->Url("/"), server->User(), server->Password(), "", db).name, server->User());

    // A key folder that cannot be made: no account, a clear error.
    const std::string blocker = dir.File("not-a-folder");
    // The temporary stream closes at the end of the statement, so a regular file now stands where
    // the key path needs a folder, and blocker + "/keys" cannot be created. This step comes last
    // because the accounts above need working protection.
    std::ofstream(blocker) << "x";
    qv::testing::SetProtectionKeyDir(blocker + "/keys");
    try {
        AddCalDavAccount(server->Url("/"), server->User(), server->Password(), "Third", db);
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "The password could not be stored securely, so the account was not added.");
    }
    // The two accounts made earlier; the failed third one left no row.
    EXPECT_EQ(db.ListAccounts().size(), 2u);
}

TEST_F(CalDavRadicaleTest, CalendarListAcceptanceColoursNamesAndReadOnly) {
    // The colour has eight digits, the last two being alpha. The calendar is expected to keep only
    // the first six, "#AABBCC".
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work", "#AABBCCFF"), 201);
    ASSERT_EQ(server->MakeCalendar("/user/todo/", "Todo", "", {"VTODO"}), 201);
    // The spaces around the name are there to be trimmed.
    ASSERT_EQ(server->MakeCalendar("/user/seven/", "  Seven  ", "#123456"), 201);
    ASSERT_EQ(server->Peer("MKCALENDAR", "/user/plain/").status, 201);  // no name, no colour
    Account account = AddAccount();
    Sync(account);

    const std::vector<Calendar> calendars = db.ListCalendars(account.id);
    // The four are work, seven, plain and the shared collection from SetUp.
    ASSERT_EQ(calendars.size(), 4u);  // the home and the VTODO-only collection are left out
    EXPECT_FALSE(CalendarAt(account, "/user/todo/"));
    const Calendar work = *CalendarAt(account, "/user/work/");
    EXPECT_EQ(work.name, "Work");
    EXPECT_EQ(work.color, "#AABBCC");
    EXPECT_FALSE(work.readOnly);
    const std::string ctag = work.extra["ctagRemote"];
    EXPECT_EQ(ctag.front(), '"');  // radicale quotes it; kept as sent
    // After a completed pass the sync token equals the ctag from the list. The download window
    // test shows the effect: while the ctag stays the same, events are not fetched again.
    EXPECT_EQ(work.syncToken, ctag);
    EXPECT_EQ(CalendarAt(account, "/user/seven/")->name, "Seven");
    EXPECT_EQ(CalendarAt(account, "/user/seven/")->color, "#123456");
    // Properties radicale does not have come back in a 404 propstat as empty
    // elements: they count as absent.
    const Calendar plain = *CalendarAt(account, "/user/plain/");
    const Calendar shared = *CalendarAt(account, "/user/shared/");
    EXPECT_TRUE(shared.readOnly);
    // The expected name is the last segment of the collection's path.
    EXPECT_EQ(shared.name, "shared");

    // The palette colour goes by the position among accepted collections.
    const test::PeerReply list = server->Peer("PROPFIND", "/user/", "", {"Depth: 1"});
    // The document has to stay alive through the loop below, since responses holds plain pointers
    // to its nodes.
    const XmlDocument doc = ParseXml(list.body);
    std::vector<const XmlNode*> responses;
    doc.root->FindAll("response", responses);
    // Positions are worked out from the server's own listing, so the test does not depend on the
    // order radicale uses. Both start at -1, meaning not seen.
    int accepted = 0, plainPosition = -1, sharedPosition = -1;
    for (const XmlNode* response : responses) {
        // The hrefs in the reply are paths without scheme or host, so they are compared with
        // paths, unlike remoteId.
        const std::string h = response->ChildText("href");
        if (h == "/user/plain/") plainPosition = accepted;
        if (h == "/user/shared/") sharedPosition = accepted;
        if (h != "/user/" && h != "/user/todo/") ++accepted;
    }
    // Position 0 takes palette entry 3, position 2 takes entry 5, and position 5 wraps round to
    // entry 0.
    EXPECT_EQ(plain.color, kCalendarPalette[(plainPosition + 3) % 8]);
    EXPECT_EQ(shared.color, kCalendarPalette[(sharedPosition + 3) % 8]);

    // A second pass keeps ids and colours, and takes new names.
    ASSERT_EQ(server->Peer("PROPPATCH", "/user/work/",
                           "<?xml version=\"1.0\"?><d:propertyupdate xmlns:d=\"DAV:\" "
                           "xmlns:ic=\"http://apple.com/ns/ical/\"><d:set><d:prop><d:displayname>Job"
                           "</d:displayname><ic:calendar-color>#000000</ic:calendar-color></d:prop>"
                           "</d:set></d:propertyupdate>")
                  .status,
              207);
    Sync(account);
    const Calendar again = *CalendarAt(account, "/user/work/");
    EXPECT_EQ(again.id, work.id);
    EXPECT_EQ(again.name, "Job");
    // The server now says #000000, but the colour taken in the first pass stays. Only the name
    // follows the server.
    EXPECT_EQ(again.color, "#AABBCC");
}

TEST_F(CalDavRadicaleTest, VanishedCollectionGoesWithItsEvents) {
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work"), 201);
    ASSERT_EQ(server->MakeCalendar("/user/gone/", "Gone"), 201);
    Account account = AddAccount();
    Sync(account);
    const Calendar gone = *CalendarAt(account, "/user/gone/");
    // Unsent work in the doomed calendar, to show that a dirty row neither keeps its calendar
    // alive nor outlives it.
    const Event local = NewLocalEvent(gone, "dirty here", today + 5 * kDay);
    ASSERT_EQ(server->Peer("DELETE", "/user/gone/").status, 200);
    Sync(account);  // the calendar list comes before any upload
    EXPECT_FALSE(db.GetCalendar(gone.id));
    EXPECT_FALSE(db.GetEvent(local.id));
    EXPECT_TRUE(CalendarAt(account, "/user/work/"));
}

// Follows one resource through create, a clash of names, an edit, and a clash with another device.
// In both clashes the server answers 412 and the local version is given up.
TEST_F(CalDavRadicaleTest, UploadNamesPreconditionsAndTheLostRace) {
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work"), 201);
    Account account = AddAccount();
    Sync(account);
    const Calendar work = *CalendarAt(account, "/user/work/");

    // A new event: its name from the uid, If-None-Match: * on the wire.
    Event local = NewLocalEvent(work, "Kickoff", today + 3 * kDay);
    // The space and the slash do not suit a resource name, so each becomes a hyphen and the file
    // is a-b-c.ics. The UID inside the file keeps its original characters, as the check on the
    // body shows.
    local.uid = "a b/c";
    db.SaveEvent(local);
    Sync(account);
    Event stored = *db.GetEvent(local.id);
    EXPECT_FALSE(stored.dirty);
    EXPECT_EQ(stored.extra["href"], server->Url("/user/work/a-b-c.ics"));
    EXPECT_FALSE(stored.etag.empty());
    const test::PeerReply got = server->Peer("GET", "/user/work/a-b-c.ics");
    ASSERT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("UID:a b/c"), std::string::npos);
    EXPECT_EQ(got.Header("etag"), stored.etag);
    // If-None-Match: * was sent: a second new event with the same uid is refused.
    Event twin = NewLocalEvent(work, "Twin", today + 4 * kDay);
    // The same uid gives the same resource name, so this PUT aims at the file that Kickoff already
    // occupies.
    twin.uid = "a b/c";
    db.SaveEvent(twin);
    Sync(account);  // 412: the server's version wins
    ASSERT_TRUE(ByTitle(work, "Kickoff"));
    EXPECT_FALSE(ByTitle(work, "Twin"));
    EXPECT_EQ(Events(work).size(), 1u);

    // An edit goes with If-Match: the server's etag changes.
    stored = *ByTitle(work, "Kickoff");
    // Kept so that the checks below can tell an updated row from one that was deleted and inserted
    // again.
    const std::string id = stored.id;
    stored.title = "Kickoff moved";
    stored.dirty = true;
    db.SaveEvent(stored);
    Sync(account);
    const test::PeerReply edited = server->Peer("GET", "/user/work/a-b-c.ics");
    EXPECT_NE(edited.body.find("SUMMARY:Kickoff moved"), std::string::npos);
    stored = *db.GetEvent(id);
    // The stored etag must move on with each upload. If the old one stayed, the next If-Match
    // would be refused although nobody else had changed the event.
    EXPECT_EQ(stored.etag, edited.Header("etag"));

    // Another device changes it; our stale If-Match gets 412 and its version wins.
    const int theirs = server->Peer("PUT", "/user/work/a-b-c.ics", PeerEvent("a b/c", "Theirs", today + 3 * kDay)).status;
    // Any 2xx is accepted, because a PUT over an existing resource may be answered with different
    // success codes.
    ASSERT_TRUE(theirs >= 200 && theirs <= 299) << theirs;
    stored.title = "Ours";
    stored.dirty = true;
    db.SaveEvent(stored);
    Sync(account);
    const std::vector<Event> events = Events(*db.GetCalendar(work.id));
    // Fatal on purpose: the lines below index the first element.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Theirs");
    EXPECT_EQ(events[0].id, id);  // the id survives the download
    EXPECT_FALSE(events[0].dirty);
}

TEST_F(CalDavRadicaleTest, DeletesBothWays) {
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work"), 201);
    ASSERT_EQ(server->Peer("PUT", "/user/work/one.ics", PeerEvent("one", "One", today + kDay)).status, 201);
    ASSERT_EQ(server->Peer("PUT", "/user/work/two.ics", PeerEvent("two", "Two", today + 2 * kDay)).status, 201);
    Account account = AddAccount();
    Sync(account);
    const Calendar work = *CalendarAt(account, "/user/work/");
    ASSERT_EQ(Events(work).size(), 2u);
    EXPECT_EQ(ByTitle(work, "One")->extra["href"], server->Url("/user/work/one.ics"));

    // Deleted here: DELETE with If-Match, then gone from the store.
    Event one = *ByTitle(work, "One");
    // A local deletion is a mark on the row, not its removal. The row has to stay until the sync
    // has used its href and etag for the DELETE, and dirty is what puts it in line for upload.
    one.deleted = true;
    one.dirty = true;
    db.SaveEvent(one);
    // Deleted there: the ctag changes and the next download drops it.
    ASSERT_EQ(server->Peer("DELETE", "/user/work/two.ics").status, 200);
    // One pass handles both directions: the local tombstone goes up, and the remote deletion comes
    // down.
    Sync(account);
    EXPECT_EQ(server->Peer("GET", "/user/work/one.ics").status, 404);
    EXPECT_FALSE(db.GetEvent(one.id));
    // Asks with true, unlike the Events helper, so that a leftover tombstone would not go
    // unnoticed.
    EXPECT_TRUE(db.ListEventsOfCalendar(work.id, true).empty());

    // A tombstone whose etag is stale is refused with 412 and still goes.
    ASSERT_EQ(server->Peer("PUT", "/user/work/three.ics", PeerEvent("three", "Three", today + kDay)).status, 201);
    Sync(account);
    Event three = *ByTitle(work, "Three");
    // Etags are stored with their quotes, so the false one has them too.
    three.etag = "\"stale\"";
    three.deleted = true;
    three.dirty = true;
    db.SaveEvent(three);
    Sync(account);
    EXPECT_FALSE(db.GetEvent(three.id));
    EXPECT_EQ(server->Peer("GET", "/user/work/three.ics").status, 200);  // If-Match protected it
    // The event is back as a new row: its title is found although the old id no longer exists.
    EXPECT_TRUE(ByTitle(work, "Three"));  // and the upload marked the calendar for download
}

TEST_F(CalDavRadicaleTest, DownloadWindowOverridesAndStableIds) {
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work"), 201);
    // 09:00 UTC two days from now, the first of six weekly occurrences.
    const int64_t seriesStart = today + 2 * kDay + 9 * 3600;
    // One resource with three components sharing a UID. The first is the series; the second moves
    // the occurrence of day 7 to day 8; the third cancels the occurrence of day 14. Days are
    // counted from seriesStart.
    const std::string series = test::IcsWith({
        {"UID:weekly", "DTSTAMP:20260101T000000Z", "DTSTART:" + FormatIcsUtcDateTime(seriesStart),
         "DTEND:" + FormatIcsUtcDateTime(seriesStart + 3600), "RRULE:FREQ=WEEKLY;COUNT=6", "SUMMARY:Weekly"},
        {"UID:weekly", "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:" + FormatIcsUtcDateTime(seriesStart + 7 * kDay),
         "DTSTART:" + FormatIcsUtcDateTime(seriesStart + 8 * kDay),
         "DTEND:" + FormatIcsUtcDateTime(seriesStart + 8 * kDay + 3600), "SUMMARY:Moved"},
        {"UID:weekly", "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:" + FormatIcsUtcDateTime(seriesStart + 14 * kDay),
         "DTSTART:" + FormatIcsUtcDateTime(seriesStart + 14 * kDay),
         "DTEND:" + FormatIcsUtcDateTime(seriesStart + 14 * kDay + 3600), "SUMMARY:Off", "STATUS:CANCELLED"},
    });
    ASSERT_EQ(server->Peer("PUT", "/user/work/weekly.ics", series).status, 201);
    // 500 days back is well outside the 400-day window, and the 390 days of the next event are
    // inside it with ten days to spare, so the time of day of the run does not matter.
    ASSERT_EQ(server->Peer("PUT", "/user/work/old.ics", PeerEvent("old", "Old", today - 500 * kDay)).status, 201);
    ASSERT_EQ(server->Peer("PUT", "/user/work/edge.ics", PeerEvent("edge", "Edge", today - 390 * kDay)).status,
              201);
    Account account = AddAccount();
    Sync(account);
    const Calendar work = *CalendarAt(account, "/user/work/");

    EXPECT_FALSE(ByTitle(work, "Old"));  // older than 400 days
    EXPECT_TRUE(ByTitle(work, "Edge"));
    const Event master = *ByTitle(work, "Weekly");
    EXPECT_EQ(master.exdates, std::vector<int64_t>{seriesStart + 14 * kDay});
    EXPECT_EQ(master.remoteId, server->Url("/user/work/weekly.ics"));
    const std::vector<Event> overrides = db.ListExceptions(master.id);
    ASSERT_EQ(overrides.size(), 1u);  // the cancelled one became an exclusion
    EXPECT_EQ(overrides[0].title, "Moved");
    // This is the slot the override replaces, taken from RECURRENCE-ID, and not its new start,
    // which is a day later.
    EXPECT_EQ(overrides[0].originalStart, seriesStart + 7 * kDay);
    // Series and override live in one file on the server, so they share an href.
    EXPECT_EQ(overrides[0].extra["href"], master.extra["href"]);

    // Another device touches the collection: the ctag moves, everything is
    // downloaded again, and local ids stay.
    ASSERT_EQ(server->Peer("PUT", "/user/work/new.ics", PeerEvent("new", "New", today + kDay)).status, 201);
    Sync(account);
    const Event master2 = *ByTitle(work, "Weekly");
    EXPECT_EQ(master2.id, master.id);
    // Importing the cancelled occurrence a second time must not add its exclusion twice.
    EXPECT_EQ(master2.exdates, master.exdates);
    ASSERT_EQ(db.ListExceptions(master.id).size(), 1u);
    EXPECT_EQ(db.ListExceptions(master.id)[0].id, overrides[0].id);
    EXPECT_TRUE(ByTitle(work, "New"));

    // An unchanged ctag skips the download: a local change to a clean row stays.
    Event edge = *ByTitle(work, "Edge");
    edge.title = "Edge here";
    // Saved without setting dirty, so the change is not queued for upload. A fresh download would
    // put the title back to "Edge", which is how the test can tell that none took place.
    db.SaveEvent(edge);
    Sync(account);
    EXPECT_TRUE(ByTitle(work, "Edge here"));
}

TEST_F(CalDavRadicaleTest, ReadOnlyCalendarDropsLocalEdits) {
    Account account = AddAccount();
    Sync(account);
    const Calendar shared = *CalendarAt(account, "/user/shared/");
    ASSERT_TRUE(shared.readOnly);
    // Dirty like any local edit, so a sync that ignored the read-only flag would try to upload it.
    const Event local = NewLocalEvent(shared, "Not allowed", today + kDay);
    Sync(account);
    // Nothing was sent; the row is clean and the download replaced it.
    const test::PeerReply list = server->Peer("PROPFIND", "/user/shared/", "", {"Depth: 1"});
    // Uploaded events get names ending in .ics, so a listing of the collection's members without
    // that text shows that none arrived.
    EXPECT_EQ(list.body.find(".ics"), std::string::npos);
    EXPECT_FALSE(db.GetEvent(local.id));
}

// The first account uploads, the second downloads the same collection into its own rows, and the
// two sets are compared field by field. A loss on either the writing or the reading side shows up
// as a difference.
TEST_F(CalDavRadicaleTest, RoundTripIntoASecondAccount) {
    ASSERT_EQ(server->MakeCalendar("/user/work/", "Work"), 201);
    Account first = AddAccount();
    Sync(first);
    const Calendar work = *CalendarAt(first, "/user/work/");

    Event series;
    series.calendarId = work.id;
    series.title = "주간 회의";
    // Commas and semicolons are separators in iCalendar text and must be escaped. The Korean text
    // also covers multi-byte characters.
    series.description = "한국어 설명, with a comma; and a semicolon";
    series.location = "서울";
    series.tz = "Asia/Seoul";
    // 01:00 UTC is 10:00 in Seoul, so the local and UTC dates agree.
    series.start = today + 3 * kDay + 1 * 3600;
    series.end = series.start + 5400;
    series.rrule = "FREQ=WEEKLY;COUNT=8";
    // Excludes the third occurrence, while the override below moves the second, so the two do not
    // touch the same slot.
    series.exdates = {series.start + 14 * kDay};
    series.reminders = {10};
    series.dirty = true;
    db.SaveEvent(series);
    Event moved;
    moved.calendarId = work.id;
    // The uid and the id on the next line are not set by hand above, so these must be read after
    // the series has been saved.
    moved.uid = series.uid;
    moved.masterId = series.id;
    moved.originalStart = series.start + 7 * kDay;
    // Moved one hour later than its slot, so a mix-up of start and originalStart would be noticed.
    moved.start = moved.originalStart + 3600;
    moved.end = moved.start + 5400;
    moved.tz = series.tz;
    moved.title = "옮긴 회의";
    moved.dirty = true;
    db.SaveEvent(moved);
    Event allDay;
    allDay.calendarId = work.id;
    allDay.title = "설날";
    allDay.allDay = true;
    allDay.start = today + 10 * kDay;
    allDay.end = today + 12 * kDay;
    allDay.dirty = true;
    db.SaveEvent(allDay);
    Sync(first);
    // Every local row must have gone up before the second account reads the server; otherwise the
    // comparison would run against an incomplete copy.
    EXPECT_TRUE(db.ListDirtyEvents(work.id).empty());

    Account second = AddAccount("/user/");
    Sync(second);
    const Calendar copy = *CalendarAt(second, "/user/work/");
    // The same collection gets a separate calendar row in each account, so the checks below read
    // what was downloaded and not the rows that were uploaded.
    ASSERT_NE(copy.id, work.id);
    // Compares content only. Ids and the links between rows belong to one account and differ by
    // design of the test. The checks are not fatal, so one run reports each field that differs.
    const auto same = [](const Event& a, const Event& b) {
        EXPECT_EQ(a.uid, b.uid);
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.location, b.location);
        EXPECT_EQ(a.allDay, b.allDay);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(a.rrule, b.rrule);
        EXPECT_EQ(a.exdates, b.exdates);
        EXPECT_EQ(a.originalStart, b.originalStart);
        EXPECT_EQ(a.reminders, b.reminders);
    };
    const Event seriesBack = *ByTitle(copy, series.title);
    same(seriesBack, series);
    EXPECT_EQ(seriesBack.tz, "Asia/Seoul");
    const std::vector<Event> overrides = db.ListExceptions(seriesBack.id);
    ASSERT_EQ(overrides.size(), 1u);
    // The description, location and reminders of moved were left unset, so this also fails if the
    // override comes back with values taken from its series.
    same(overrides[0], moved);
    same(*ByTitle(copy, allDay.title), allDay);
    // The series, its override and the all-day event, with no duplicates.
    EXPECT_EQ(Events(copy).size(), 3u);
}

}  // namespace
}  // namespace qv
