// tests/sync/microsoft_fetch_test.cpp - downloads of the Outlook pass
// against the Graph fake: vanished and dirty events, nextLink paging and its
// origin check, and the series reconciliation over its window with
// instances paging, exceptions, service-side exclusions and all-day series.

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "sync/oauth.h"
#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Checks what a download does to rows that are already stored: which are overwritten, which are
// removed and which must stay. The tests fill the database through a first pass, change rows or
// the fake's data behind its back, and then call Fetch, which runs the download alone. Plain
// events are compared with the complete listing of their calendar. A series is compared with its
// listed instances inside a time window, where unlisted occurrences become exclusions and changed
// ones become override rows. In both cases a listing that broke off must not cause removals.
class MicrosoftFetchTest : public MicrosoftSyncTest {
protected:
    // Calls the provider directly, without the calendar list and the upload of a full pass. Dirty
    // rows are therefore still dirty when the download meets them. The token and the Prefer header
    // have to be set by hand here.
    void Fetch(const Calendar& calendar) {
        MicrosoftProvider provider;
        provider.accessToken = kGraphToken;
        provider.extraHeaders = {{"Prefer", GraphPreferHeaderValue()}};
        provider.FetchEvents(account, calendar);
    }
    // Stores an exception of the master for one occurrence, keyed by the original start. Its
    // remote id is made up and matches nothing at the fake, so only the original start can tie it
    // to a listed instance.
    Event Override(const Calendar& cal, const Event& master, int64_t originalStart, bool dirty = false) {
        Event o;
        o.calendarId = cal.id;
        o.masterId = master.id;
        o.originalStart = originalStart;
        o.remoteId = "old-" + std::to_string(originalStart);
        o.start = originalStart;
        o.end = originalStart + 60;
        o.dirty = dirty;
        Db::Instance().SaveEvent(o);
        return o;
    }
};

TEST_F(MicrosoftFetchTest, VanishedAndDirtyEvents) {
    const int64_t t = Day(1);
    const Calendar cal = OneCalendar(json::array({Item("a", "A", t, t + 60), Item("b", "B", t, t + 60),
                                                  Item("c", "C", t, t + 60)}));
    ASSERT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 3u);
    Event b = *ByRemoteId(cal, "b");
    b.title = "B edited here";
    b.dirty = true;
    Db::Instance().SaveEvent(b);
    Event local;  // a dirty event the service never had
    local.calendarId = cal.id;
    local.remoteId = "not-there";
    local.dirty = true;
    Db::Instance().SaveEvent(local);
    Event tombstone = *ByRemoteId(cal, "a");  // deleted here, not yet uploaded
    tombstone.deleted = tombstone.dirty = true;
    Db::Instance().SaveEvent(tombstone);
    const Event c = *ByRemoteId(cal, "c");
    // The override hangs on c, so removing c must take it along and leave no row without a master.
    const Event cOverride = Override(cal, c, t);

    // The service now has newer titles for a and b and no longer lists c. Each of the three stored
    // rows thus meets a different rule.
    Seed({{"events", {{"cal-1", json::array({Item("a", "A2", t, t + 60), Item("b", "B2", t, t + 60)})}}}});
    Fetch(cal);
    EXPECT_EQ(Db::Instance().GetEvent(b.id)->title, "B edited here") << "a dirty event is not overwritten";
    EXPECT_TRUE(Db::Instance().GetEvent(local.id)) << "nor removed as vanished";
    // The service still lists a, but the download must not bring it back, or the pending deletion
    // would be lost.
    EXPECT_TRUE(Db::Instance().GetEvent(tombstone.id)->deleted);
    EXPECT_FALSE(Db::Instance().GetEvent(c.id)) << "vanished";
    EXPECT_FALSE(Db::Instance().GetEvent(cOverride.id)) << "with its overrides";
}

TEST_F(MicrosoftFetchTest, NextLinkPagingOnTheGraphOriginOnly) {
    json items = json::array();
    for (int i = 0; i < 5; ++i) items.push_back(Item("e" + std::to_string(i), "E" + std::to_string(i), Day(1), Day(1) + 60));
    const Calendar cal = OneCalendar(items);
    // Five events in pages of two need three requests, with skips of 0, 2 and 4.
    Seed({{"pageSize", 2}});
    // Reading with true also empties the log, so the list below holds only the requests of this
    // Fetch.
    fake_->Requests(true);
    Fetch(cal);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /v1.0/me/calendars/cal-1/events?$top=200",
                                                    "GET /v1.0/me/calendars/cal-1/events?$top=200&$skip=2",
                                                    "GET /v1.0/me/calendars/cal-1/events?$top=200&$skip=4"}));
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, false).size(), 5u);

    // A nextLink to another origin (here the plain port, as another host
    // would be) is refused before any request is made there.
    Seed({{"nextLinkBase", fake_->HttpBaseUrl()}});
    items[4]["subject"] = "E4 changed";
    Seed({{"events", {{"cal-1", items}}}});
    try {
        Fetch(cal);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        const std::string link = fake_->HttpBaseUrl() + "/v1.0/me/calendars/cal-1/events?$top=200&$skip=2";
        EXPECT_EQ(std::string(e.what()), "Fetching Outlook events: invalid url: " + link);
    }
    // The refused link is a plain http one, so a single http entry in the log would mean it had
    // been followed.
    for (const json& r : fake_->Requests(true)) EXPECT_EQ(r.at("scheme"), "https");
    // Only the first page arrived. Had the removal step run on it, e2, e3 and e4 would be gone.
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, false).size(), 5u) << "nothing removed as vanished";

    // Scheme, host and port must all match, with the host compared without regard to case and 443
    // taken as the default for https. The evil.test rows contain the right host name as a mere
    // prefix, as user info before the @, or after a backslash, so comparing text is not enough.
    const struct { const char* url; bool same; } kOrigins[] = {
        {"https://graph.example.test/v1.0/x", true},
        {"HTTPS://Graph.Example.Test:443/other", true},
        {"https://graph.example.test:444/v1.0", false},
        {"http://graph.example.test/v1.0", false},
        {"https://graph.example.test.evil.test/v1.0", false},
        {"https://graph.example.test@evil.test/v1.0", false},
        {"https://evil.test\\@graph.example.test/v1.0", false},
        {"https://graph.example.test", true},
        {"//graph.example.test/v1.0", false},
        {"", false},
    };
    for (const auto& c : kOrigins) EXPECT_EQ(IsSameOrigin(c.url, "https://graph.example.test/v1.0"), c.same) << c.url;
}

TEST_F(MicrosoftFetchTest, SeriesReconciliationOverItsWindow) {
    // Occurrence i starts at t plus i days and lies on day i - 100, so index 110 is day +10.
    const int64_t t = Day(-100) + 9 * 3600;  // 200 daily occurrences, -100 to +99 days
    json instances = DailyInstances("m", t, 200);
    json inWindow = json::array();
    for (const json& item : instances) {
        const int64_t s = *ParseDateTime(item.at("originalStart").get<std::string>());
        if (s == t + 110 * 86400) continue;  // day +10: cancelled at the service
        if (s == t + 105 * 86400) {          // day +5: moved at the service
            json moved = item;
            // The moved item keeps its originalStart, which identifies the occurrence; only its
            // actual times shift, to two hours later.
            moved["type"] = "exception";
            moved["subject"] = "Moved";
            moved["start"] = When(s + 7200);
            moved["end"] = When(s + 10800);
            inWindow.push_back(moved);
            continue;
        }
        // One day more than the 60-day window is kept, so the edge does not depend on the time of
        // day. The page count below filters by the real start of the window.
        if (s >= Now() - 60 * 86400 - 86400) inWindow.push_back(item);  // the fake lists what is asked
    }
    Seed({{"instances", {{"m", inWindow}}}});
    const Calendar cal = OneCalendar(json::array({DailyMaster("m", t, 200)}));
    Event master = *ByRemoteId(cal, "m");
    const int64_t oldExclusion = t + 10 * 86400;  // day -90: outside the window
    // Two exclusions with opposite fates: the first lies before the window, so the listing says
    // nothing about it, while the second is contradicted by the listing.
    master.exdates = {oldExclusion, t + 120 * 86400};  // day +20: the service lists it, so it goes
    Db::Instance().SaveEvent(master);
    const Event stale = Override(cal, master, t + 130 * 86400);   // no exception there any more
    const Event outside = Override(cal, master, t + 20 * 86400);  // day -80: left alone
    const Event editing = Override(cal, master, t + 140 * 86400, true);  // dirty: left alone

    Seed({{"pageSize", 50}});
    fake_->Requests(true);
    Fetch(cal);

    master = *Db::Instance().GetEvent(master.id);
    // The old exclusion stays, day +20 is dropped because it is listed, and day +10 is added
    // because it is not.
    EXPECT_EQ(master.exdates, (std::vector<int64_t>{oldExclusion, t + 110 * 86400}));
    // What the service itself reported as gone is recorded as already pushed, so the next upload
    // does not try to delete it again.
    EXPECT_EQ(master.extra.at("pushedExdates"), json(master.exdates));
    const std::optional<Event> moved = Db::Instance().FindException(master.id, t + 105 * 86400);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->title, "Moved");
    // The override takes the id of the listed instance, which a later edit can then address
    // directly.
    EXPECT_EQ(moved->remoteId, "m-105");
    EXPECT_EQ(moved->start, t + 105 * 86400 + 7200);
    EXPECT_EQ(moved->rrule, "");
    EXPECT_FALSE(Db::Instance().GetEvent(stale.id));
    EXPECT_TRUE(Db::Instance().GetEvent(outside.id));
    EXPECT_TRUE(Db::Instance().GetEvent(editing.id));

    // The window and its pages: 60 days back, 400 ahead, $top 500 paged by the service.
    std::vector<std::string> pages;
    for (const std::string& r : Requests()) {
        if (r.find("/instances?") != std::string::npos) pages.push_back(r);
    }
    ASSERT_FALSE(pages.empty());
    const std::string query = pages[0].substr(pages[0].find('?') + 1);
    const int64_t from = *ParseDateTime(qv::GetQueryParam(query, "startDateTime"));
    const int64_t to = *ParseDateTime(qv::GetQueryParam(query, "endDateTime"));
    EXPECT_EQ(to - from, 460 * 86400);
    // Now() is read again after the pass, so a few seconds of difference are allowed.
    EXPECT_LE(std::abs(from - (Now() - 60 * 86400)), 5);
    EXPECT_EQ(qv::GetQueryParam(query, "$top"), "500");
    std::size_t listed = 0;
    // Adds up comparisons, each counting as 0 or 1, to get the number of instances that start
    // inside the window.
    for (const json& item : inWindow) listed += *ParseDateTime(item.at("originalStart").get<std::string>()) >= from;
    // Rounds up to whole pages: 159 instances give (159 + 49) / 50 = 4.
    ASSERT_EQ(pages.size(), (listed + 49) / 50);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].find("$skip=" + std::to_string(50 * i)), std::string::npos) << pages[i];
    }
}

// A listing that ended on a failed page is no evidence that the unlisted
// occurrences were deleted.
TEST_F(MicrosoftFetchTest, FailedInstancesListingLeavesTheSeriesAlone) {
    const int64_t t = Day(2) + 9 * 3600;
    Seed({{"instances", {{"m", DailyInstances("m", t, 5)}}}});
    const Calendar cal = OneCalendar(json::array({DailyMaster("m", t, 5)}));
    Event master = *ByRemoteId(cal, "m");
    // A complete listing would remove this override, so its survival shows that reconciliation was
    // skipped.
    const Event stale = Override(cal, master, t + 86400);
    for (const json& then : {json{{"status", 503}}, json{{"action", "close"}}}) {
        SCOPED_TRACE(then.dump());
        Fault({{"path", "/instances$"}, {"then", then}});
        Fetch(cal);  // no error: the series only waits
        master = *Db::Instance().GetEvent(master.id);
        // Had the empty result been believed, all five occurrences would have become exclusions.
        EXPECT_TRUE(master.exdates.empty());
        EXPECT_TRUE(Db::Instance().GetEvent(stale.id));
    }
    // A next page on another origin is not asked for, and the series waits too.
    Seed({{"pageSize", 2}, {"nextLinkBase", fake_->HttpBaseUrl()}});
    fake_->Requests(true);
    Fetch(cal);
    EXPECT_TRUE(Db::Instance().GetEvent(master.id)->exdates.empty());
    EXPECT_TRUE(Db::Instance().GetEvent(stale.id));
    for (const json& r : fake_->Requests(true)) EXPECT_EQ(r.at("scheme"), "https");

    // Null puts both settings back. The complete listing now removes the stale override, which
    // proves that the earlier checks could have failed.
    Seed({{"pageSize", nullptr}, {"nextLinkBase", nullptr}});
    Fetch(cal);
    EXPECT_FALSE(Db::Instance().GetEvent(stale.id));
}

// On a computer nine hours ahead of UTC, an all-day occurrence of 10 March
// has the original start 9 March 15:00 UTC.
TEST_F(MicrosoftFetchTest, AllDaySeriesCountByLocalDate) {
    ScopedEnv tz("TZ", "Asia/Seoul");
    const int64_t d = Day(5);
    // The master starts at midnight of day d and ends at the next midnight, one full day.
    json master = DailyMaster("m", d, 3);
    master["isAllDay"] = true;
    master["end"] = When(d + 86400);
    json instances = json::array();
    // The step of 2 leaves out the middle day. Each original start is local midnight written in
    // UTC, nine hours before the date value used for the master.
    for (int i = 0; i < 3; i += 2) instances.push_back(GraphInstance("m-" + std::to_string(i), d + i * 86400 - 9 * 3600));
    Seed({{"instances", {{"m", instances}}}});
    const Calendar cal = OneCalendar(json::array({master}));
    Event local = *ByRemoteId(cal, "m");
    EXPECT_TRUE(local.allDay);
    EXPECT_EQ(local.start, d);
    // Compared by instant, none of the listed days would match and all three would be excluded.
    EXPECT_EQ(local.exdates, (std::vector<int64_t>{d + 86400})) << "only the unlisted middle day";

    MicrosoftProvider provider;
    provider.accessToken = kGraphToken;
    // The lookup has to apply the same date rule: it is asked for d plus two days and finds an
    // instance whose original start is nine hours earlier. An empty result means that there is no
    // such occurrence.
    EXPECT_EQ(provider.FindInstanceId(local, d + 2 * 86400), "m-2");
    EXPECT_EQ(provider.FindInstanceId(local, d + 86400), "");
}

}  // namespace
}  // namespace qv::test
