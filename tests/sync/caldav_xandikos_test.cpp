// CalDAV against a real xandikos, the second implementation: ns0: prefixes,
// the home /user/calendars/, the 302 on the well-known address, and the
// calendar list, PUT and REPORT.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "support/dav_servers.h"
#include "support/store_test.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_provider.h"

namespace qv {
namespace {

constexpr int64_t kDay = 86400;

// The suite owns one server, created before the first test and deleted after the last, and the
// tests reach it through Server(). Its contents are not reset between tests, so a resource that
// one test writes is still there for a test that runs later.
class CalDavXandikosTest : public test::StoreTest {
protected:
    static void SetUpTestSuite() { server_ = new test::DavServer(test::DavServer::Kind::Xandikos); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static test::DavServer& Server() { return *server_; }
    static test::DavServer* server_;
};

test::DavServer* CalDavXandikosTest::server_ = nullptr;

TEST_F(CalDavXandikosTest, DiscoveryFromTheRootAndThroughTheWellKnownRedirect) {
    // "/nothing/" answers 404; "/.well-known/caldav" then answers 302 to "/".
    for (const char* path : {"/", "/nothing/"}) {
        SCOPED_TRACE(path);
        const CalDavDiscovery found = DiscoverCalDav(Server().Url(path), {"anyone", "any"});
        EXPECT_EQ(found.principal, Server().Url("/user/"));
        EXPECT_EQ(found.home, Server().Url("/user/calendars/"));
    }
}

TEST_F(CalDavXandikosTest, ListPutAndReport) {
    // FloorDays cuts the current time to midnight UTC, then five days and nine hours are added, so
    // the event starts at 09:00 UTC five days from today whenever the test runs. Whole seconds
    // without a fraction also let the start be compared exactly after the round trip through
    // iCalendar text.
    const int64_t start = FloorDays(std::time(nullptr)) * kDay + 5 * kDay + 9 * 3600;
    // Peer talks to the server directly and so plays another device. Status 201 means the resource
    // was created, not overwritten.
    ASSERT_EQ(Server()
                  .Peer("PUT", "/user/calendars/calendar/theirs.ics",
                        test::IcsWith({{"UID:theirs", "DTSTAMP:20260101T000000Z",
                                        "DTSTART:" + FormatIcsUtcDateTime(start),
                                        "DTEND:" + FormatIcsUtcDateTime(start + 3600), "SUMMARY:Theirs"}}))
                  .status,
              201);
    Account account = AddCalDavAccount(Server().Url("/"), "anyone", "any", "", db);
    CalDavProvider(db).Sync(account);

    const std::vector<Calendar> calendars = db.ListCalendars(account.id);
    ASSERT_EQ(calendars.size(), 1u);  // the home and the other collections are not calendars
    const Calendar& calendar = calendars[0];
    EXPECT_EQ(calendar.remoteId, Server().Url("/user/calendars/calendar/"));
    EXPECT_EQ(calendar.name, "calendar");
    EXPECT_FALSE(calendar.readOnly);  // privilege "all"
    EXPECT_FALSE(calendar.extra["ctagRemote"].get<std::string>().empty());
    std::vector<Event> events = db.ListEventsOfCalendar(calendar.id, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Theirs");
    EXPECT_EQ(events[0].start, start);
    EXPECT_EQ(events[0].remoteId, Server().Url("/user/calendars/calendar/theirs.ics"));

    // The event gets no remoteId, only a uid, and the GET below expects the resource name built
    // from it: "ours-1" becomes ours-1.ics. The later lookup relies on ours.id being filled in by
    // the time SaveEvent returns.
    Event ours;
    ours.calendarId = calendar.id;
    ours.uid = "ours-1";
    ours.title = "Ours";
    ours.start = start + kDay;
    ours.end = ours.start + 1800;
    // The dirty flag marks a local change that the next Sync has to upload.
    ours.dirty = true;
    db.SaveEvent(ours);
    CalDavProvider(db).Sync(account);
    const test::PeerReply put = Server().Peer("GET", "/user/calendars/calendar/ours-1.ics");
    ASSERT_EQ(put.status, 200);
    EXPECT_NE(put.body.find("SUMMARY:Ours"), std::string::npos);
    // A finished upload clears the flag and records the server's etag, which is checked against
    // the one from a separate GET.
    const Event stored = *db.GetEvent(ours.id);
    EXPECT_FALSE(stored.dirty);
    EXPECT_EQ(stored.etag, put.Header("etag"));
    EXPECT_EQ(db.ListEventsOfCalendar(calendar.id, false).size(), 2u);

    // Changed by another device: the ctag moves and the REPORT brings it.
    ASSERT_EQ(Server().Peer("DELETE", "/user/calendars/calendar/theirs.ics").status, 204);
    CalDavProvider(db).Sync(account);
    events = db.ListEventsOfCalendar(calendar.id, false);
    ASSERT_EQ(events.size(), 1u);
    // The same local id shows that the remaining row was kept, not deleted and inserted again.
    EXPECT_EQ(events[0].id, ours.id);
}

}  // namespace
}  // namespace qv
