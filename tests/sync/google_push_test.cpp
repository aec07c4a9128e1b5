// Uploading local changes to the Google Calendar fake: creates with iCalUID
// and the 409 retry, sendUpdates, the attendee-only answer, instance ids of
// overrides, series before overrides, read-only calendars, deletes, error
// texts, and creates whose answer was lost.
#include <gtest/gtest.h>

#include <thread>

#include "sync/google_sync_fixture.h"

namespace qv::test {
namespace {

using nlohmann::json;

// These tests leave local events dirty or deleted, run a pass, and compare the writing requests
// with the fake's events and the local rows afterwards. The dirty flag ties the steps together: it
// marks a row for upload, is cleared once the row is settled, and stays set when the upload fails.
// Faults are queued before the pass they are meant for. Reading the log empties it, so Writes is
// called once after a pass, and RawRequests alone discards what earlier passes left. Event values
// held by a test do not follow the database and are loaded again after a pass.
class GooglePushTest : public GoogleSyncTest {
protected:
    // The writing requests of the log (everything but GET), with their bodies.
    json Writes() {
        json out = json::array();
        for (const json& r : RawRequests()) {
            if (r.at("method") == "GET") continue;
            const std::string query = r.at("query");
            // Method, path and query are joined into one line that a test can compare whole, with
            // no question mark when the query is empty. Parsing is told not to throw, so a body
            // that is not JSON, such as the empty one of a DELETE, becomes a discarded value.
            out.push_back({{"line", r.at("method").get<std::string>() + " " + r.at("path").get<std::string>() +
                                        (query.empty() ? "" : "?" + query)},
                           {"body", json::parse(r.at("body").get<std::string>(), nullptr, false)}});
        }
        return out;
    }
    std::string What(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Returns the error text of a pass, or an empty string when the pass succeeded, so comparing
    // with "" tells whether it failed at all.
    std::string SyncFailure() {
        try {
            SyncOnce();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(GooglePushTest, CreatesWithICalUidAndTheDuplicateRetry) {
    // The server starts with a cancelled event that still holds the iCalUID given to a local event
    // below, which makes the first create of that event collide.
    const Calendar cal = OneCalendar(json::array(
        {{{"id", "old"}, {"status", "cancelled"}, {"iCalUID", "taken@example.com"}, {"start", When(Day(1))}, {"end", When(Day(1))}}}));
    Event fresh = NewLocal(cal, "Fresh", Day(2));
    Event taken = NewLocal(cal, "Taken", Day(3));
    taken.uid = "taken@example.com";
    // A notify value of false in extra turns into sendUpdates=none; without it the request says
    // all.
    taken.extra["notify"] = false;
    Db::Instance().SaveEvent(taken);
    SyncOnce();

    const json writes = Writes();
    // One create for Fresh and two for Taken, the second after the 409.
    ASSERT_EQ(writes.size(), 3u) << writes.dump();
    EXPECT_EQ(writes[0]["line"], "POST /calendar/v3/calendars/cal/events?sendUpdates=all");
    EXPECT_EQ(writes[0]["body"]["iCalUID"], fresh.uid);
    EXPECT_EQ(writes[0]["body"]["summary"], "Fresh");
    EXPECT_EQ(writes[1]["line"], "POST /calendar/v3/calendars/cal/events?sendUpdates=none");
    EXPECT_EQ(writes[1]["body"]["iCalUID"], "taken@example.com");
    EXPECT_EQ(writes[2]["line"], writes[1]["line"]) << "the same request once more";
    // Leaving the iCalUID out lets the server assign one; sending the taken one again would
    // collide again.
    EXPECT_FALSE(writes[2]["body"].contains("iCalUID"));
    EXPECT_EQ(writes[2]["body"]["summary"], "Taken");

    // The push wrote remote id, etag and uid to the database, not to these variables.
    fresh = *Db::Instance().GetEvent(fresh.id);
    taken = *Db::Instance().GetEvent(taken.id);
    for (const Event* e : std::initializer_list<const Event*>{&fresh, &taken}) {
        SCOPED_TRACE(e->title);
        EXPECT_FALSE(e->dirty);
        EXPECT_FALSE(e->remoteId.empty());
        EXPECT_EQ(e->etag, ServerEvent("cal", e->remoteId)["etag"]);
        EXPECT_EQ(e->extra, json::object()) << "notify and the create mark removed";
    }
    EXPECT_EQ(taken.uid, taken.remoteId + "@google.com") << "the server's new iCalUID";
    // The cancelled event that held the iCalUID gets no local row, so just the two created events
    // count.
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 2u) << "the listing after the push adds no copy";
}

TEST_F(GooglePushTest, AnswerOnlyPatchAndFullPut) {
    json invite = Item("inv", "Invite", Day(1), Day(1) + 3600);
    invite["organizer"] = {{"email", "boss@example.com"}};
    invite["attendees"] = json::parse(R"([{"email": "boss@example.com", "responseStatus": "accepted", "organizer": true},
        {"email": "user@example.com", "responseStatus": "needsAction", "displayName": "Me"}])");
    // The same event with the user as organiser. The address is in capitals while the attendee
    // entry is in small letters, so the comparison must ignore case for the full PUT to be chosen.
    json own = invite;
    own["id"] = "own";
    own["organizer"] = {{"email", "USER@example.com"}};
    const Calendar cal = OneCalendar(json::array({invite, own}));
    for (const char* id : {"inv", "own"}) {
        Event e = *ByRemoteId(cal, id);
        // Entry 1 is the user's own attendee entry in both events. The answer is stored there and
        // in rsvp, and rsvpPending marks the change as an answer.
        e.attendees[1].response = "accepted";
        e.rsvp = "accepted";
        e.extra["rsvpPending"] = true;
        e.dirty = true;
        Db::Instance().SaveEvent(e);
    }
    SyncOnce();
    const json writes = Writes();
    ASSERT_EQ(writes.size(), 2u) << writes.dump();
    EXPECT_EQ(writes[0]["line"], "PATCH /calendar/v3/calendars/cal/events/inv?sendUpdates=all");
    // The list is sent with both attendees, the unchanged one too, but each is reduced to address
    // and answer; the display name and the organizer mark are left out.
    EXPECT_EQ(writes[0]["body"], json::parse(R"({"attendees": [{"email": "boss@example.com", "responseStatus": "accepted"},
        {"email": "user@example.com", "responseStatus": "accepted"}]})"));
    EXPECT_EQ(writes[1]["line"], "PUT /calendar/v3/calendars/cal/events/own?sendUpdates=all") << "the user organises it";
    EXPECT_EQ(writes[1]["body"]["summary"], "Invite");
    EXPECT_EQ(ServerEvent("cal", "inv")["summary"], "Invite") << "a PATCH keeps the rest";
    EXPECT_FALSE(ByRemoteId(cal, "inv")->dirty);
    // If the mark stayed, a later edit could still be taken for a mere answer.
    EXPECT_FALSE(ByRemoteId(cal, "inv")->extra.contains("rsvpPending"));
}

TEST_F(GooglePushTest, OverridesGoToInstanceIdsAfterTheirSeries) {
    const int64_t t = Day(3) + 9 * 3600;
    json allDay = {{"id", "ad"}, {"summary", "All day"}, {"start", Date(Day(3))}, {"end", Date(Day(4))},
                   {"recurrence", {"RRULE:FREQ=DAILY;COUNT=10"}}};
    const Calendar cal = OneCalendar(json::array({Series("m", t), allDay}));
    const Event m = *ByRemoteId(cal, "m"), ad = *ByRemoteId(cal, "ad");
    // Makes an override by copying its master and clearing what belongs to the master alone: both
    // ids, the etag and the rule. The link back is masterId with originalStart. SaveEvent fills in
    // the new local id, so the returned copy can be used to find the row.
    const auto override = [&](const Event& master, int64_t original, const std::string& title, bool cancelled) {
        Event o = master;
        o.id.clear();
        o.remoteId.clear();
        o.etag.clear();
        o.rrule.clear();
        o.masterId = master.id;
        o.originalStart = original;
        o.start = original;
        // An all-day event ends at the start of the following day, hence a full day here instead
        // of an hour.
        o.end = original + (master.allDay ? 86400 : 3600);
        o.title = title;
        o.cancelled = cancelled;
        o.dirty = true;
        Db::Instance().SaveEvent(o);
        return o;
    };
    // A new series and its override, the override saved first.
    Event series = NewLocal(cal, "New series", t);
    series.rrule = "FREQ=WEEKLY";
    const Event early = override(series, t + 7 * 86400, "Its override", false);
    Db::Instance().SaveEvent(series);
    override(m, t + 86400, "Timed moved", false);
    override(ad, Day(5), "All-day moved", false);
    override(m, t + 2 * 86400, "Timed cancelled", true);
    SyncOnce();

    const json writes = Writes();
    // One POST for the new series and four PUTs for the overrides. An override is not created with
    // POST, as its instance already exists once the series does.
    ASSERT_EQ(writes.size(), 5u) << writes.dump();
    EXPECT_EQ(writes[0]["line"], "POST /calendar/v3/calendars/cal/events?sendUpdates=all");
    EXPECT_EQ(writes[0]["body"]["recurrence"], json({"RRULE:FREQ=WEEKLY"}));
    // The server chooses this id in its answer to the POST. The override's address is built from
    // it, so the series has to be sent first.
    const std::string newSeries = Db::Instance().GetEvent(series.id)->remoteId;
    // A set, because the order of the overrides among themselves is not part of the rule; only the
    // series has a fixed place.
    std::set<std::string> lines;
    for (int i = 1; i < 5; ++i) {
        lines.insert(writes[i]["line"].get<std::string>());
        EXPECT_FALSE(writes[i]["body"].contains("recurrence"));
        // A cancelled override goes out as a PUT with status cancelled, not as a DELETE. The other
        // three send no status, which reads as an empty string here.
        EXPECT_EQ(writes[i]["body"].value("status", ""), writes[i]["body"]["summary"] == "Timed cancelled" ? "cancelled" : "");
    }
    const std::string prefix = "PUT /calendar/v3/calendars/cal/events/";
    // A timed instance id ends in the full compact time of the original start. For an all-day
    // series the first eight characters, the date, are used, as the service names such instances
    // by day.
    EXPECT_EQ(lines, (std::set<std::string>{prefix + newSeries + "_" + Compact(t + 7 * 86400) + "?sendUpdates=all",
                                            prefix + "m_" + Compact(t + 86400) + "?sendUpdates=all",
                                            prefix + "ad_" + Compact(Day(5)).substr(0, 8) + "?sendUpdates=all",
                                            prefix + "m_" + Compact(t + 2 * 86400) + "?sendUpdates=all"}));
    const json moved = ServerEvent("cal", "m_" + Compact(t + 86400));
    EXPECT_EQ(moved["recurringEventId"], "m");
    EXPECT_EQ(moved["summary"], "Timed moved");
    EXPECT_EQ(ServerEvent("cal", "ad_" + Compact(Day(5)).substr(0, 8))["originalStartTime"], Date(Day(5)));
    EXPECT_EQ(ServerEvent("cal", "m_" + Compact(t + 2 * 86400))["status"], "cancelled");
    // The instance id is stored on the local row, so a later listing finds this row instead of
    // adding another.
    EXPECT_EQ(Db::Instance().GetEvent(early.id)->remoteId, newSeries + "_" + Compact(t + 7 * 86400));
    for (const Event& e : Db::Instance().ListEventsOfCalendar(cal.id, true)) EXPECT_FALSE(e.dirty) << e.title;
}

TEST_F(GooglePushTest, ReadOnlyCalendarKeepsEditsLocal) {
    Seed({{"calendars", {Entry("ro", "reader")}}, {"events", {{"ro", json::array({Item("a", "A", Day(1), Day(1) + 60)})}}}});
    // The first pass brings in the calendar with its reader role and the event; the edit can be
    // made only after that.
    SyncOnce();
    const Calendar cal = Local("ro");
    Event a = *ByRemoteId(cal, "a");
    a.title = "local only";
    a.dirty = true;
    Db::Instance().SaveEvent(a);
    RawRequests();
    SyncOnce();
    EXPECT_TRUE(Writes().empty());
    // The flag is cleared without a request, so the edit is not tried again on each pass, and the
    // title stays as the user typed it.
    EXPECT_FALSE(Db::Instance().GetEvent(a.id)->dirty);
    EXPECT_EQ(Db::Instance().GetEvent(a.id)->title, "local only");
}

TEST_F(GooglePushTest, DeletesAndErrorTexts) {
    const Calendar cal = OneCalendar(json::array({Item("a", "A", Day(1), Day(1) + 60), Item("b", "B", Day(1), Day(1) + 60),
                                                  Item("c", "C", Day(1), Day(1) + 60)}));
    Seed({{"deleteEvents", {{"cal", {"b"}}}}});  // already gone there: 410
    // Deleting means marking the row, not removing it: the push still needs its remote id to
    // address the DELETE.
    const auto tombstone = [&](const std::string& remoteId, bool notify) {
        Event e = *ByRemoteId(cal, remoteId);
        e.deleted = e.dirty = true;
        if (!notify) e.extra["notify"] = false;
        Db::Instance().SaveEvent(e);
        return e;
    };
    const Event a = tombstone("a", false), b = tombstone("b", true);
    // Never uploaded and without a remote id, so there is nothing to delete on the server and the
    // row just goes.
    Event never = NewLocal(cal, "never sent", Day(2));
    never.deleted = true;
    Db::Instance().SaveEvent(never);
    Event missing = NewLocal(cal, "missing there", Day(2));
    // A remote id that the server does not know. A DELETE is still sent, and the refusal counts as
    // done.
    missing.remoteId = "nowhere";
    missing.deleted = true;
    Db::Instance().SaveEvent(missing);
    SyncOnce();
    std::set<std::string> lines;
    for (const json& w : Writes()) lines.insert(w["line"].get<std::string>());
    // Three requests for four tombstones: the event that was never sent is absent.
    EXPECT_EQ(lines, (std::set<std::string>{"DELETE /calendar/v3/calendars/cal/events/a?sendUpdates=none",
                                            "DELETE /calendar/v3/calendars/cal/events/b?sendUpdates=all",
                                            "DELETE /calendar/v3/calendars/cal/events/nowhere?sendUpdates=all"}));
    // The outcome is the same for a deletion that worked, one already made, an unknown id and an
    // event never sent. A row left behind would be tried again on every pass.
    for (const Event* e : std::initializer_list<const Event*>{&a, &b, &never, &missing}) EXPECT_FALSE(Db::Instance().GetEvent(e->id)) << e->title;
    EXPECT_EQ(ServerEvent("cal", "a")["status"], "cancelled");

    const Event c = tombstone("c", true);
    // A 500 says nothing about whether the event is gone, so unlike the cases above it must fail
    // the pass.
    Fault({{"method", "DELETE"}, {"then", {{"status", 500}, {"body", {{"error", {{"message", "Backend Error"}}}}}}}});
    EXPECT_EQ(SyncFailure(), "Deleting Google event: HTTP 500 Backend Error");
    EXPECT_TRUE(Db::Instance().GetEvent(c.id)) << "the tombstone stays";

    Event edit = NewLocal(cal, "Bad one", Day(2));
    // Removes the leftover tombstone so that the create is the one change the next pass has to
    // send.
    Db::Instance().DeleteEvent(c.id);
    Fault({{"method", "POST"}, {"then", {{"status", 400}, {"body", {{"error", {{"message", "Invalid start time."}}}}}}}});
    // The text names the event by its title, so the user can tell which one was refused. The row
    // stays dirty for another try.
    EXPECT_EQ(SyncFailure(), "Saving Google event (Bad one): HTTP 400 Invalid start time.");
    EXPECT_TRUE(Db::Instance().GetEvent(edit.id)->dirty);
}

TEST_F(GooglePushTest, LostCreateAnswerMakesNoSecondCopy) {
    const Calendar cal = OneCalendar();
    const Event e = NewLocal(cal, "Once", Day(2));
    // The server carries out the create, then its answer is cut short, so the client sees a
    // failure although the event exists.
    Fault({{"method", "POST"}, {"then", {{"action", "truncate"}}}});
    EXPECT_NE(SyncFailure(), "");
    Event pending = *Db::Instance().GetEvent(e.id);
    EXPECT_TRUE(pending.dirty);
    // Without an answer the client has no remote id. By this field alone the row looks like one
    // that was never sent.
    EXPECT_TRUE(pending.remoteId.empty());
    ASSERT_EQ(State()["events"]["cal"].size(), 1u) << "the server made it";

    // A listing before the next upload leaves the pending copy to it.
    Calendar listed = Local("cal");
    // Fetching alone lists the server's copy while the local row is still unlinked. Storing that
    // copy as a new event would give two rows.
    GoogleProvider provider;
    provider.SetAccessToken(kGoogleToken);
    provider.FetchEvents(account, listed);
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 1u);

    // The new title makes sure that the server's copy is not recognised by its title.
    pending.title = "Once, edited";
    Db::Instance().SaveEvent(pending);
    // Drops the failed POST from the log, so that the writes below belong to the retry.
    RawRequests();
    SyncOnce();
    const json writes = Writes();
    ASSERT_EQ(writes.size(), 1u) << writes.dump();
    const std::string serverId = State()["events"]["cal"][0]["id"];
    // The retry finds the event made earlier and updates it under the server's id; a second POST
    // would have made a duplicate.
    EXPECT_EQ(writes[0]["line"], "PUT /calendar/v3/calendars/cal/events/" + serverId + "?sendUpdates=all");
    EXPECT_EQ(State()["events"]["cal"].size(), 1u);
    EXPECT_EQ(ServerEvent("cal", serverId)["summary"], "Once, edited");
    const Event done = *Db::Instance().GetEvent(e.id);
    EXPECT_EQ(done.remoteId, serverId);
    EXPECT_FALSE(done.dirty);
    EXPECT_EQ(Db::Instance().ListEventsOfCalendar(cal.id, true).size(), 1u);

    // Deleted before any answer came back: the server's copy is found and deleted.
    const Event gone = NewLocal(cal, "Gone", Day(3));
    Fault({{"method", "POST"}, {"then", {{"action", "truncate"}}}});
    EXPECT_NE(SyncFailure(), "");
    Event tomb = *Db::Instance().GetEvent(gone.id);
    // The row has no remote id, like the event that was never sent in the delete test, but a
    // create was attempted. Dropping it without asking the server would leave the copy there, and
    // the next listing would bring it back.
    tomb.deleted = true;
    Db::Instance().SaveEvent(tomb);
    SyncOnce();
    EXPECT_FALSE(Db::Instance().GetEvent(gone.id));
    // A deleted event stays in the fake's list as cancelled, so both creates still count: Once at
    // index 0 and Gone at index 1.
    ASSERT_EQ(State()["events"]["cal"].size(), 2u);
    EXPECT_EQ(State()["events"]["cal"][1]["summary"], "Gone");
    EXPECT_EQ(State()["events"]["cal"][1]["status"], "cancelled");
}

TEST_F(GooglePushTest, EditDuringTheUploadStaysDirty) {
    const Calendar cal = OneCalendar(json::array({Item("a", "A", Day(1), Day(1) + 60)}));
    Event a = *ByRemoteId(cal, "a");
    a.title = "first edit";
    a.dirty = true;
    Db::Instance().SaveEvent(a);
    // The delay holds the PUT open for 1.5 seconds. The editor saves after 0.3 seconds, late
    // enough for the pass to have read the first edit and well before the answer arrives.
    Fault({{"method", "PUT"}, {"then", {{"delay", 1.5}}}});
    std::thread editor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Loaded from the database, so the second edit keeps the dirty flag that the first one
        // set.
        Event again = *Db::Instance().GetEvent(a.id);
        again.title = "second edit";
        Db::Instance().SaveEvent(again);
    });
    SyncOnce();
    editor.join();
    const Event after = *Db::Instance().GetEvent(a.id);
    EXPECT_EQ(after.title, "second edit");
    // Clearing the flag whenever an upload succeeds would lose this edit, since the request
    // carried the first title.
    EXPECT_TRUE(after.dirty) << "the second edit is still to be sent";
    // The server's version changed with the PUT, so the row needs the new etag even though its
    // other fields stay as the user left them.
    EXPECT_EQ(after.etag, ServerEvent("cal", "a")["etag"]) << "the answer's etag taken all the same";
    // No further edit is made: the flag that was left set is enough for this pass to send the
    // second title.
    SyncOnce();
    EXPECT_EQ(ServerEvent("cal", "a")["summary"], "second edit");
    EXPECT_FALSE(Db::Instance().GetEvent(a.id)->dirty);
}

}  // namespace
}  // namespace qv::test
