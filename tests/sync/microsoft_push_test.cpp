// tests/sync/microsoft_push_test.cpp - uploads of the Outlook pass against
// the Graph fake: creates, updates, invitation answers, deletes answered
// 404, occurrence edits through the instance id and through the lookup,
// exclusions pushed once, read-only calendars, and transport failures that
// must not pass for answers.

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "sync/microsoft_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Checks what is sent to the service for local changes and what state the rows are in afterwards.
// The tests bring the service's data in with a first pass, mark rows dirty, empty the request log,
// and then run either a full pass or PushEvents alone. The recorded requests show what went out,
// and the dirty flag, the remote id and extra show what the next pass will do. A change must stay
// dirty until the service has really answered, since the flag is all that makes it be tried again.
class MicrosoftPushTest : public MicrosoftSyncTest {
protected:
    // The recorded requests whose "METHOD path" begins with prefix, with their bodies.
    std::vector<json> Sent(const json& log, const std::string& prefix) {
        std::vector<json> out;
        for (const auto& r : log) {
            // A plain prefix test: a prefix ending in events/m1 also matches events/m1-1. Counts
            // made with a short prefix therefore cover the longer paths too.
            if (StartsWith(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>(), prefix))
                out.push_back(r);
        }
        return out;
    }
    static bool HasHeader(const json& request, const std::string& name) {
        for (const auto& h : request.at("headers")) {
            if (ToLower(h.at(0).get<std::string>()) == ToLower(name)) return true;
        }
        return false;
    }
    // Works on its own copy. For a new event the caller has to take the returned one, because the
    // id is filled in during the save.
    Event Dirty(Event e) {
        e.dirty = true;
        Db::Instance().SaveEvent(e);
        return e;
    }
};

TEST_F(MicrosoftPushTest, CreateAndUpdate) {
    const int64_t t = Day(3) + 9 * 3600;
    json master = DailyMaster("e1", t, 3);
    const Calendar cal = OneCalendar(json::array({master}));
    // Empties the log of the requests made by the first pass, so that the counts below cover the
    // upload only.
    fake_->Requests(true);

    Event fresh;
    fresh.calendarId = cal.id;
    fresh.title = "New one";
    fresh.start = t;
    fresh.end = t + 1800;
    fresh.tz = "UTC";
    fresh = Dirty(fresh);
    Event series = *ByRemoteId(cal, "e1");
    series.rrule.clear();  // no longer repeats
    series = Dirty(series);
    // A full pass uploads before it downloads, so the new event also comes back in the listing and
    // must be recognised.
    SyncOnce();

    const json log = fake_->Requests(true);
    const std::vector<json> posts = Sent(log, "POST /v1.0/me/calendars/cal-1/events");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(HasHeader(posts[0], "Prefer"));
    const json posted = json::parse(posts[0].at("body").get<std::string>());
    EXPECT_EQ(posted.at("subject"), "New one");
    EXPECT_TRUE(posted.at("recurrence").is_null());
    // The local id serves as the transaction id. It stays the same when a create is repeated,
    // which lets the service recognise the second request.
    EXPECT_EQ(posted.at("transactionId"), fresh.id);

    const std::vector<json> patches = Sent(log, "PATCH /v1.0/me/events/e1");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_TRUE(HasHeader(patches[0], "Prefer"));
    const json patched = json::parse(patches[0].at("body").get<std::string>());
    // A PATCH leaves fields it does not mention as they are, so ending the repetition takes an
    // explicit null.
    ASSERT_TRUE(patched.contains("recurrence"));
    EXPECT_TRUE(patched.at("recurrence").is_null());

    const json server = GraphState().at("events").at("cal-1");
    ASSERT_EQ(server.size(), 2u);
    const Event created = *Db::Instance().GetEvent(fresh.id);
    // The fake appends new events, so index 1 is the one just created.
    EXPECT_EQ(created.remoteId, server[1].at("id"));
    EXPECT_EQ(created.uid, server[1].at("iCalUId"));
    EXPECT_FALSE(created.dirty);
    EXPECT_EQ(server[0].at("type"), "singleInstance");
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 2u) << "nothing came back twice";
}

// The service made the event but its reply was lost; the user edits it
// before the next pass. The retry neither makes a second event nor drops the edit.
TEST_F(MicrosoftPushTest, CreateWhoseReplyWasLost) {
    const Calendar cal = OneCalendar();
    Event e;
    e.calendarId = cal.id;
    e.title = "First title";
    e.start = Day(1);
    e.end = Day(1) + 60;
    e = Dirty(e);
    // The fake carries out the create and then cuts its reply short, so the two sides now disagree
    // about whether the event exists.
    Fault({{"method", "POST"}, {"path", "/events$"}, {"then", {{"action", "truncate"}}}});
    EXPECT_THROW(SyncOnce(), std::exception);
    ASSERT_EQ(GraphState().at("events").at("cal-1").size(), 1u);
    e = *Db::Instance().GetEvent(e.id);
    EXPECT_TRUE(e.dirty);
    // With no remote id the row looks like one that was never sent; the retry will be another
    // create.
    EXPECT_EQ(e.remoteId, "");
    e.title = "Second title";
    Dirty(e);
    SyncOnce();
    const json server = GraphState().at("events").at("cal-1");
    ASSERT_EQ(server.size(), 1u);
    // The retry alone would get the event back with its first title, so the later edit has to
    // reach the service as well.
    EXPECT_EQ(server[0].at("subject"), "Second title");
    e = *Db::Instance().GetEvent(e.id);
    EXPECT_EQ(e.remoteId, server[0].at("id"));
    EXPECT_FALSE(e.dirty);
    // The note that a create is under way must go once the remote id is known.
    EXPECT_FALSE(e.extra.contains("createSent"));
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 1u);
}

TEST_F(MicrosoftPushTest, InvitationAnswers) {
    const int64_t t = Day(2);
    json invited = Item("inv", "Invited", t, t + 3600);
    invited["organizer"] = {{"emailAddress", {{"address", "boss@example.test"}}}};
    json own = Item("own", "Own", t, t + 3600);
    // The capitals check that the organiser's address is compared with the account's without
    // regard to case.
    own["organizer"] = {{"emailAddress", {{"address", "USER@example.test"}}}};
    json tentative = Item("ten", "Maybe", t, t + 3600);
    const Calendar cal = OneCalendar(json::array({invited, own, tentative}));
    fake_->Requests(true);

    // The three rows cover a refusal, an answer to the user's own event, and a state with no
    // direct counterpart, which is sent as a tentative acceptance.
    const struct { const char* remoteId; const char* rsvp; } kAnswers[] = {
        {"inv", "declined"}, {"own", "accepted"}, {"ten", "needsAction"}};
    for (const auto& a : kAnswers) {
        Event e = *ByRemoteId(cal, a.remoteId);
        e.rsvp = a.rsvp;
        // This mark tells the upload that the dirty row holds an answer and not an edit of the
        // event.
        e.extra["rsvpPending"] = true;
        Dirty(e);
    }
    SyncOnce();

    const json log = fake_->Requests(true);
    const std::vector<json> declines = Sent(log, "POST /v1.0/me/events/inv/decline");
    ASSERT_EQ(declines.size(), 1u);
    EXPECT_EQ(json::parse(declines[0].at("body").get<std::string>()), json({{"sendResponse", true}}));
    EXPECT_FALSE(HasHeader(declines[0], "Prefer"));
    EXPECT_TRUE(Sent(log, "PATCH /v1.0/me/events/inv").empty()) << "an answer uploads nothing else";
    EXPECT_EQ(Sent(log, "POST /v1.0/me/events/ten/tentativelyAccept").size(), 1u);
    // The organiser's own event: no answer, an update instead.
    EXPECT_TRUE(Sent(log, "POST /v1.0/me/events/own/").empty());
    EXPECT_EQ(Sent(log, "PATCH /v1.0/me/events/own").size(), 1u);
    for (const auto& a : kAnswers) {
        const Event e = *ByRemoteId(cal, a.remoteId);
        EXPECT_FALSE(e.dirty) << a.remoteId;
        // A mark left behind would make the next edit of the event go out as an answer.
        EXPECT_FALSE(e.extra.contains("rsvpPending")) << a.remoteId;
    }
    EXPECT_EQ(ByRemoteId(cal, "inv")->rsvp, "declined") << "the service's answer came back";
}

TEST_F(MicrosoftPushTest, Deletes) {
    const int64_t t = Day(2);
    const Calendar cal = OneCalendar(json::array({Item("kept", "Kept", t, t + 60), Item("busy", "Busy", t, t + 60)}));
    Event gone;  // the service no longer has it: 404 counts as done
    gone.calendarId = cal.id;
    gone.remoteId = "no-such-event";
    gone.deleted = true;
    gone = Dirty(gone);
    Event kept = *ByRemoteId(cal, "kept");
    kept.deleted = true;
    Dirty(kept);
    SyncOnce();
    // Once the service has confirmed the deletion or said 404, the local row is removed for good.
    EXPECT_FALSE(Db::Instance().GetEvent(gone.id));
    EXPECT_FALSE(Db::Instance().GetEvent(kept.id));
    EXPECT_EQ(GraphState().at("events").at("cal-1").size(), 1u);

    Event busy = *ByRemoteId(cal, "busy");
    busy.deleted = true;
    Dirty(busy);
    // Unlike a 404, a 500 says nothing about whether the event still exists, so the deletion must
    // not count as done.
    Fault({{"method", "DELETE"}, {"path", "/events/busy$"}, {"then", {{"status", 500}}}});
    try {
        SyncOnce();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Deleting Outlook event: HTTP 500", 0), 0u) << e.what();
    }
    // ASSERT stops the test here if the row is gone, before the next line dereferences it.
    ASSERT_TRUE(Db::Instance().GetEvent(busy.id));
    EXPECT_TRUE(Db::Instance().GetEvent(busy.id)->dirty) << "tried again next time";
}

TEST_F(MicrosoftPushTest, OccurrenceEdits) {
    const int64_t t = Day(3) + 9 * 3600;
    // The instances are seeded before the first pass because its download already compares the
    // series with them.
    Seed({{"instances", {{"m1", DailyInstances("m1", t, 4)}}}});
    const Calendar cal = OneCalendar(json::array({DailyMaster("m1", t, 4)}));
    const Event master = *ByRemoteId(cal, "m1");
    fake_->Requests(true);

    const auto override = [&](int64_t originalStart, const std::string& remoteId, const std::string& masterId) {
        Event o;
        o.calendarId = cal.id;
        o.masterId = masterId;
        o.originalStart = originalStart;
        o.remoteId = remoteId;
        // The title carries the day index, so the override of t plus one day is called Moved 1.
        o.title = "Moved " + std::to_string((originalStart - t) / 86400);
        o.start = originalStart + 3600;
        o.end = originalStart + 7200;
        o.tz = "UTC";
        return Dirty(o);
    };
    // The four overrides take different routes: a known instance id, a lookup that succeeds, a
    // lookup that finds nothing, and a master the service does not know.
    const Event byId = override(t + 86400, "m1-1", master.id);
    const Event byLookup = override(t + 2 * 86400, "", master.id);
    const Event missing = override(t + 10 * 86400, "", master.id);  // no such occurrence
    Event unsent;                                                  // its master has no remote id
    unsent.calendarId = cal.id;
    unsent.title = "Local series";
    unsent.rrule = "FREQ=DAILY";
    unsent.start = t;
    unsent.end = t + 60;
    Db::Instance().SaveEvent(unsent);
    const Event waiting = override(t, "", unsent.id);

    MicrosoftProvider provider;
    provider.accessToken = kGraphToken;
    // Only the upload runs, so the flags checked below are its own work and not that of a download
    // after it.
    provider.PushEvents(account, cal);
    const json log = fake_->Requests(true);

    const std::vector<json> direct = Sent(log, "PATCH /v1.0/me/events/m1-1");
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_FALSE(HasHeader(direct[0], "Prefer"));
    const json body = json::parse(direct[0].at("body").get<std::string>());
    EXPECT_EQ(body.at("subject"), "Moved 1");
    EXPECT_FALSE(body.contains("recurrence"));

    const std::vector<json> lookups = Sent(log, "GET /v1.0/me/events/m1/instances");
    ASSERT_EQ(lookups.size(), 2u);  // byLookup and missing
    // The lookup asks for a range around the original start and picks the exact occurrence from
    // the reply. For byLookup, on day 2, it runs from t plus 1 day to t plus 3 days and an hour.
    EXPECT_EQ(lookups[0].at("query"), "startDateTime=" + UrlEncode(FormatUtcDateTime(t + 86400)) +
                                          "&endDateTime=" + UrlEncode(FormatUtcDateTime(t + 3 * 86400 + 3600)) +
                                          "&$select=id,originalStart");
    EXPECT_EQ(Sent(log, "PATCH /v1.0/me/events/m1-2").size(), 1u);
    // One PATCH by known id and one after the lookup; this total also rules out a request for the
    // waiting override.
    EXPECT_EQ(Sent(log, "PATCH").size(), 2u) << "the missing occurrence is not sent";

    EXPECT_FALSE(Db::Instance().GetEvent(byId.id)->dirty);
    EXPECT_FALSE(Db::Instance().GetEvent(byLookup.id)->dirty);
    // The id that was found is stored, so a later edit needs no lookup.
    EXPECT_EQ(Db::Instance().GetEvent(byLookup.id)->remoteId, "m1-2");
    // An answered lookup without a match settles the change; left dirty, it would be looked up
    // again in each pass.
    EXPECT_FALSE(Db::Instance().GetEvent(missing.id)->dirty);
    // This one stays dirty because it can be sent once its master has a remote id.
    EXPECT_TRUE(Db::Instance().GetEvent(waiting.id)->dirty);
    EXPECT_EQ(GraphState().at("instances").at("m1")[2].at("subject"), "Moved 2");
}

TEST_F(MicrosoftPushTest, ExclusionsArePushedOnce) {
    const int64_t t = Day(3) + 9 * 3600;
    Seed({{"instances", {{"m1", DailyInstances("m1", t, 4)}}}});
    const Calendar cal = OneCalendar(json::array({DailyMaster("m1", t, 4)}));
    // The third value lies half an hour after a real occurrence, to show that a near match is not
    // deleted by mistake.
    const int64_t a = t, b = t + 86400, nowhere = t + 2 * 86400 + 1800;
    Event master = *ByRemoteId(cal, "m1");
    master.exdates = {a, b, nowhere};
    // Marks a as pushed already, so it must cause neither a lookup nor a deletion.
    master.extra["pushedExdates"] = {a};
    Dirty(master);
    fake_->Requests(true);

    MicrosoftProvider provider;
    provider.accessToken = kGraphToken;
    provider.PushEvents(account, cal);
    json log = fake_->Requests(true);
    EXPECT_EQ(Sent(log, "GET /v1.0/me/events/m1/instances").size(), 2u) << "b and the unknown one";
    const std::vector<json> deletes = Sent(log, "DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].at("path"), "/v1.0/me/events/m1-1");
    master = *Db::Instance().GetEvent(master.id);
    // The unknown time is recorded as well, or each upload of the master would search for it
    // again.
    EXPECT_EQ(master.extra.at("pushedExdates"), json({a, b, nowhere}));
    EXPECT_FALSE(master.dirty);

    // Pushed once: a second upload of the master looks nothing up.
    Dirty(master);
    // The master itself still goes out, as the single PATCH below shows; only the work for its
    // exclusions is skipped.
    provider.PushEvents(account, cal);
    log = fake_->Requests(true);
    EXPECT_TRUE(Sent(log, "GET").empty());
    EXPECT_EQ(Sent(log, "PATCH /v1.0/me/events/m1").size(), 1u);

    // The download: a is still listed, so it is no exclusion any more; b was
    // deleted at the service and stays one.
    provider.extraHeaders = {{"Prefer", GraphPreferHeaderValue()}};
    provider.FetchEvents(account, cal);
    master = *Db::Instance().GetEvent(master.id);
    // The time that matches no occurrence disappears too, which leaves b alone.
    EXPECT_EQ(master.exdates, (std::vector<int64_t>{b}));
    EXPECT_EQ(master.extra.at("pushedExdates"), json({b}));
}

TEST_F(MicrosoftPushTest, ReadOnlyCalendarsUploadNothing) {
    // Seeded by hand because the calendar needs canEdit set to false.
    Seed({{"calendars", {{{"id", "ro"}, {"name", "Shared"}, {"canEdit", false}}}},
          {"events", {{"ro", json::array({Item("x", "Theirs", Day(1), Day(1) + 60)})}}}});
    SyncOnce();
    const Calendar cal = Db::Instance().ListCalendars(account.id).at(0);
    ASSERT_TRUE(cal.readOnly);
    // A dirty row is made despite the read-only calendar, to show that the upload checks the
    // calendar and not just the flag.
    Event e = *ByRemoteId(cal, "x");
    e.title = "Mine";
    Dirty(e);
    fake_->Requests(true);
    SyncOnce();
    const json log = fake_->Requests(true);
    EXPECT_TRUE(Sent(log, "PATCH").empty());
    // In a writable calendar a dirty row survives the download. Here it is overwritten, since an
    // edit that is never uploaded would hide the service's version for good.
    EXPECT_EQ(ByRemoteId(cal, "x")->title, "Theirs") << "the service's version is back";
}

// A lookup or an occurrence deletion that got no answer at all ends the pass
// as a network failure and keeps the change for the next pass.
TEST_F(MicrosoftPushTest, TransportFailuresAreNotAnswers) {
    const int64_t t = Day(3) + 9 * 3600;
    Seed({{"instances", {{"m1", DailyInstances("m1", t, 4)}}}});
    const Calendar cal = OneCalendar(json::array({DailyMaster("m1", t, 4)}));
    const Event master = *ByRemoteId(cal, "m1");

    // The override has no remote id, so its upload needs the instance lookup that the faults below
    // hit.
    Event o;
    o.calendarId = cal.id;
    o.masterId = master.id;
    o.originalStart = t + 86400;
    o.title = "Edited";
    o.start = o.originalStart;
    o.end = o.start + 60;
    o = Dirty(o);
    for (const char* action : {"close", "truncate"}) {
        SCOPED_TRACE(action);
        Fault({{"method", "GET"}, {"path", "/instances$"}, {"then", {{"action", action}}}});
        // The download lists instances on the same path but does not throw when that fails, so the
        // exception comes from the lookup.
        EXPECT_THROW(SyncOnce(), std::exception);
        // Had the missing reply been read as no such occurrence, the flag would be cleared and the
        // edit lost.
        EXPECT_TRUE(Db::Instance().GetEvent(o.id)->dirty);
    }
    SyncOnce();
    EXPECT_FALSE(Db::Instance().GetEvent(o.id)->dirty);
    EXPECT_EQ(GraphState().at("instances").at("m1")[1].at("subject"), "Edited");

    Event m = *Db::Instance().GetEvent(master.id);
    m.exdates = {t + 2 * 86400};
    Dirty(m);
    // The lookup for the exclusion succeeds this time and only the deletion that follows loses its
    // connection.
    Fault({{"method", "DELETE"}, {"path", "/m1-2$"}, {"then", {{"action", "close"}}}});
    EXPECT_THROW(SyncOnce(), std::exception);
    m = *Db::Instance().GetEvent(master.id);
    EXPECT_TRUE(m.dirty);
    const json pushed = m.extra.value("pushedExdates", json::array());
    // The time must not be listed as pushed, or the next pass would skip it and the occurrence
    // would stay at the service.
    EXPECT_EQ(std::find(pushed.begin(), pushed.end(), json(t + 2 * 86400)), pushed.end());
    SyncOnce();
    m = *Db::Instance().GetEvent(master.id);
    EXPECT_EQ(m.exdates, (std::vector<int64_t>{t + 2 * 86400}));
    // Exactly one entry: the closed connection deleted nothing, and the retry deleted the
    // occurrence once.
    EXPECT_EQ(GraphState().at("deletedInstances"), json({FormatUtcDateTime(t + 2 * 86400)}));
}

}  // namespace
}  // namespace qv::test
