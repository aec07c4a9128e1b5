// Downloading events from the Google Calendar fake: the first and the
// incremental listing addresses, pages with overrides applied after every
// master, the sync token stored only after the last page, the 410 restart,
// the 403 and 404 skips, and server deletions that spare dirty rows.
#include <gtest/gtest.h>

#include "foundation/encoding.h"
#include "sync/google_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// These tests run a whole pass, or call FetchEvents directly when nothing may be uploaded first,
// and then check the stored rows, the calendar's sync token and the listing lines of the request
// log. Seed adds to what the fake already holds, so a second Seed plays the part of changes made
// on the server between passes. Reading the log empties it, so it has to be read or dropped once
// per pass for the request counts to hold. A Calendar value is a snapshot: the tests keep the old
// one to compare tokens and load a new one with Local.
class GoogleFetchTest : public GoogleSyncTest {};

// The query of the listing requests of the log, in order.
std::vector<std::string> Listings(const std::vector<std::string>& log) {
    // The prefix ends in "calendars/", so requests for the calendarList do not count as listings.
    // The order of the log is kept, as callers index pages by position.
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind("GET /calendar/v3/calendars/", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(GoogleFetchTest, FirstListingThenIncremental) {
    Seed({{"calendars", {Entry("team@example.com")}},
          {"events", {{"team@example.com", json::array({Item("e1", "One", Day(1), Day(1) + 3600)})}}}});
    // Taken before the pass, because the client computes timeMin from its own clock while the pass
    // runs.
    const int64_t before = StoreNow();
    SyncOnce();
    const std::vector<std::string> first = Listings(Requests());
    ASSERT_EQ(first.size(), 1u);
    const std::string prefix = "GET /calendar/v3/calendars/team%40example.com/events?maxResults=1000&showDeleted=true&timeMin=";
    ASSERT_EQ(first[0].rfind(prefix, 0), 0u) << first[0];
    // What follows the prefix is parsed as one encoded time, so timeMin has to be the last
    // parameter. The window reaches back 400 days, and five seconds are allowed for the pass
    // itself.
    const int64_t timeMin = *ParseDateTime(UrlDecode(first[0].substr(prefix.size())));
    EXPECT_NEAR(static_cast<double>(timeMin), static_cast<double>(before - 400 * 86400), 5.0);

    const Calendar cal = Local("team@example.com");
    ASSERT_FALSE(cal.syncToken.empty());
    ASSERT_TRUE(ByRemoteId(cal, "e1"));
    Seed({{"events", {{"team@example.com", json::array({Item("e2", "Two", Day(2), Day(2) + 3600)})}}}});
    SyncOnce();
    const std::vector<std::string> second = Listings(Requests());
    ASSERT_EQ(second.size(), 1u);
    // Comparing the whole line also proves that timeMin is gone: an incremental listing sends the
    // token in its place. The token expected is the one stored by the first pass.
    EXPECT_EQ(second[0], "GET /calendar/v3/calendars/team%40example.com/events?maxResults=1000&showDeleted=true&syncToken=" +
                             UrlEncode(cal.syncToken));
    // Without such a character the comparison above would also pass for a client that forgot to
    // encode the token.
    EXPECT_NE(cal.syncToken.find_first_of("/+="), std::string::npos) << "the fake's tokens need encoding";
    EXPECT_TRUE(ByRemoteId(cal, "e2"));
    EXPECT_NE(Local("team@example.com").syncToken, cal.syncToken);
}

TEST_F(GoogleFetchTest, PagesWithOverridesLastAndTokenAfterTheLastPage) {
    const int64_t t = Day(3) + 9 * 3600;
    // The override comes before its master in the listing.
    const json items = json::array({Instance("m", t + 86400, "Moved"), Item("a", "A", Day(1), Day(1) + 60),
                                    Item("b", "B", Day(1), Day(1) + 60), Series("m", t),
                                    Item("c", "C", Day(1), Day(1) + 60)});
    // Five items at two per page give the pages (override of m, a), (b, master m) and (c). With
    // failPages at 1 the first page is served and the second fails.
    Seed({{"pageSize", 2}, {"calendars", {Entry("cal")}}, {"events", {{"cal", items}}}, {"failPages", 1}});
    EXPECT_THROW(SyncOnce(), std::exception);
    Calendar cal = Local("cal");
    EXPECT_TRUE(ByRemoteId(cal, "a")) << "the first page was committed";
    EXPECT_FALSE(ByRemoteId(cal, "b"));
    EXPECT_TRUE(cal.syncToken.empty()) << "no token before the last page";
    // Drops the log of the failed pass, so that the count of three below covers the next pass
    // alone.
    RawRequests();

    SyncOnce();
    cal = Local("cal");
    const std::vector<std::string> pages = Listings(Requests());
    ASSERT_EQ(pages.size(), 3u) << "again in full, over three pages";
    EXPECT_NE(pages[0].find("&timeMin="), std::string::npos);
    // Follow-up pages repeat the query of the first page and add the page token; dropping timeMin
    // there would change the query halfway through.
    for (int i : {1, 2}) {
        EXPECT_NE(pages[i].find("&timeMin="), std::string::npos);
        EXPECT_NE(pages[i].find("&pageToken=pt-"), std::string::npos) << pages[i];
        EXPECT_NE(pages[i].find("%2F%2B%3D"), std::string::npos) << "page tokens encoded";
    }
    const std::optional<Event> master = ByRemoteId(cal, "m");
    ASSERT_TRUE(master);
    EXPECT_EQ(master->rrule, "FREQ=DAILY;COUNT=30");
    // An override is looked up by its master's local id and its original start, not by the time it
    // was moved to. Here the original is 9:00 on the day after t, and the event now starts at
    // 9:30.
    const std::optional<Event> moved = Db::Instance().FindException(master->id, t + 86400);
    ASSERT_TRUE(moved) << "the override found its master from a later page";
    EXPECT_EQ(moved->title, "Moved");
    EXPECT_TRUE(moved->rrule.empty());
    EXPECT_EQ(moved->start, t + 86400 + 1800);
    EXPECT_EQ(moved->remoteId, "m_" + Compact(t + 86400));
    // The rows are a, b, c, the master and its override. The first page was stored by both passes,
    // so storing an event again must update the row with that remote id.
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 5u) << "nothing twice";
    ASSERT_FALSE(cal.syncToken.empty());

    // An incremental listing cut at its second page: the first page stays,
    // the token does not move, and the next pass asks from the same token.
    Seed({{"events", {{"cal", json::array({Item("d", "D", Day(1), Day(1) + 60), Item("e", "E", Day(1), Day(1) + 60),
                                           Item("f", "F", Day(1), Day(1) + 60)})}}},
          {"failPages", 1}});
    // Three changed events at two per page: d and e arrive, then the page holding f fails.
    EXPECT_THROW(SyncOnce(), std::exception);
    EXPECT_TRUE(ByRemoteId(cal, "d") && ByRemoteId(cal, "e"));
    EXPECT_FALSE(ByRemoteId(cal, "f"));
    EXPECT_EQ(Local("cal").syncToken, cal.syncToken);
    RawRequests();
    SyncOnce();
    const std::vector<std::string> again = Listings(Requests());
    // Both pages are fetched again, as d and e are still newer than the unchanged token. Moving
    // the token after the first page would have lost f.
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0].find("&syncToken=" + UrlEncode(cal.syncToken)), std::string::npos);
    EXPECT_TRUE(ByRemoteId(cal, "f"));
    EXPECT_NE(Local("cal").syncToken, cal.syncToken);
}

TEST_F(GoogleFetchTest, ServerDeletionsSpareDirtyRows) {
    const int64_t t = Day(3) + 9 * 3600;
    Calendar cal = OneCalendar(json::array({Item("a", "A", Day(1), Day(1) + 60), Item("b", "B", Day(1), Day(1) + 60),
                                            Series("m", t), Series("n", t), Instance("m", t, "Moved"),
                                            Instance("m", t + 86400, "Moved too")}));
    // The changed title shows later whether the local row survived or was overwritten by the
    // server's copy.
    const auto markDirty = [&](const std::string& remoteId) {
        Event e = *ByRemoteId(cal, remoteId);
        e.title += " (edited here)";
        e.dirty = true;
        Db::Instance().SaveEvent(e);
        return e;
    };
    markDirty("b");
    markDirty("n");
    markDirty("m_" + Compact(t + 86400));
    // Builds a cancelled occurrence as the service lists one: an instance id made from the master
    // and the original start, with hardly more than its status and those two references.
    const auto cancelled = [&](const std::string& master, int64_t original) {
        return json{{"id", master + "_" + Compact(original)}, {"status", "cancelled"}, {"recurringEventId", master},
                    {"originalStartTime", When(original)}};
    };
    Seed({{"deleteEvents", {{"cal", {"a", "b"}}}},
          {"events", {{"cal", json::array({cancelled("m", t), cancelled("m", t + 86400), cancelled("m", t + 2 * 86400),
                                           cancelled("n", t + 2 * 86400)})}}}});
    // The provider is called directly because a full pass would upload the dirty rows before
    // listing, and nothing would be left to spare.
    GoogleProvider provider;
    provider.SetAccessToken(kGoogleToken);
    provider.FetchEvents(account, cal);

    EXPECT_FALSE(ByRemoteId(cal, "a"));
    ASSERT_TRUE(ByRemoteId(cal, "b"));
    EXPECT_EQ(ByRemoteId(cal, "b")->title, "B (edited here)");
    const Event m = *ByRemoteId(cal, "m");
    // At t a clean override gives way to an exclusion. At t + 2 days there was no override, so the
    // exclusion is simply added. The day between is missing because its override is dirty.
    EXPECT_EQ(m.exdates, (std::vector<int64_t>{t, t + 2 * 86400})) << "each cancelled instance once";
    EXPECT_FALSE(Db::Instance().FindException(m.id, t)) << "the clean override went";
    const std::optional<Event> kept = Db::Instance().FindException(m.id, t + 86400);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "Moved too (edited here)");
    EXPECT_TRUE(ByRemoteId(cal, "n")->exdates.empty()) << "no exclusion on a dirty master";
}

TEST_F(GoogleFetchTest, GoneTokenRelistsInTheSamePass) {
    Calendar cal = OneCalendar(json::array({Item("a", "A", Day(1), Day(1) + 60), Item("b", "B", Day(1), Day(1) + 60)}));
    // The local id and the token from before the restart, to prove below that both were replaced.
    const std::string oldId = ByRemoteId(cal, "a")->id, oldToken = cal.syncToken;
    Event b = *ByRemoteId(cal, "b");
    b.title = "mine";
    b.dirty = true;
    Db::Instance().SaveEvent(b);
    // This event has no remote id, so no listing can bring it back if the restart drops it.
    const Event local = NewLocal(cal, "not uploaded", Day(2));
    Seed({{"invalidateTokens", true}});
    GoogleProvider provider;
    provider.SetAccessToken(kGoogleToken);
    provider.FetchEvents(account, cal);

    const std::vector<std::string> log = Listings(Requests());
    // The first request is refused for its token, and the second lists in full within the same
    // FetchEvents call.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("&syncToken="), std::string::npos);
    EXPECT_NE(log[1].find("&timeMin="), std::string::npos);
    EXPECT_EQ(log[1].find("&syncToken="), std::string::npos);
    const std::optional<Event> a = ByRemoteId(cal, "a");
    ASSERT_TRUE(a) << "listed again";
    // The row was removed and inserted anew, so a local id held from before a restart no longer
    // finds a clean event.
    EXPECT_NE(a->id, oldId) << "the clean copy was dropped first";
    EXPECT_EQ(ByRemoteId(cal, "b")->title, "mine");
    EXPECT_TRUE(Db::Instance().GetEvent(local.id));
    EXPECT_FALSE(Local("cal").syncToken.empty());
    EXPECT_NE(Local("cal").syncToken, oldToken);
}

TEST_F(GoogleFetchTest, ForbiddenOrMissingListingSkipsTheCalendar) {
    Seed({{"calendars", {Entry("c1"), Entry("c2")}},
          {"events", {{"c1", json::array({Item("a", "A", Day(1), Day(1) + 60)})},
                      {"c2", json::array({Item("b", "B", Day(1), Day(1) + 60)})}}}});
    SyncOnce();
    const Calendar c1 = Local("c1");
    // The ids carry the status, such as a403 and b404, so the second round cannot pass on events
    // stored by the first.
    for (int status : {403, 404}) {
        SCOPED_TRACE(status);
        Seed({{"listStatus", {{"c1", status}}},
              {"events", {{"c1", json::array({Item("a" + std::to_string(status), "new", Day(1), Day(1) + 60)})},
                          {"c2", json::array({Item("b" + std::to_string(status), "new", Day(1), Day(1) + 60)})}}}});
        SyncOnce();
        // A skipped calendar keeps its token and its stored events.
        EXPECT_EQ(Local("c1").syncToken, c1.syncToken);
        EXPECT_TRUE(ByRemoteId(c1, "a"));
        EXPECT_FALSE(ByRemoteId(c1, "a" + std::to_string(status)));
        EXPECT_TRUE(ByRemoteId(Local("c2"), "b" + std::to_string(status))) << "the pass went on";
    }
    Seed({{"listStatus", {{"c1", 500}}}});
    // Caught by hand because the text matters: it joins the action, the HTTP status and the
    // server's own message. Unlike 403 and 404, a 500 ends the pass.
    try {
        SyncOnce();
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Fetching Google events: HTTP 500 Listing refused");
    }
}

}  // namespace
}  // namespace qv::test
