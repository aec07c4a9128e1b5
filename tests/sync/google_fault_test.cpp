// Random failed requests over many Google Calendar passes against the fake.
// Between passes the user creates, edits and deletes events, answers an
// invitation, edits occurrences of a series and excludes others; each pass
// meets a few faults (a 500, a reply that never comes, a connection closed
// unanswered, a reply cut short after the server acted). When the faults are
// used up, every change has reached the service once: none lost, none
// duplicated.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "foundation/text.h"
#include "sync/google_sync_fixture.h"
#include "sync/random_changes.h"

namespace qv::test {
namespace {

using nlohmann::json;

class GoogleFaultTest : public GoogleSyncTest {};

TEST_F(GoogleFaultTest, NoChangeLostOrDuplicated) {
    qv::testing::SetGoogleRequestTimeout(700);  // a hanging reply costs this much
    const int64_t t = Day(2) + 9 * 3600;
    constexpr int kOccurrences = 30;
    json seeded = json::array();
    for (int i = 0; i < 6; ++i) seeded.push_back(Item("s" + std::to_string(i), "seed-" + std::to_string(i), Day(1), Day(1) + 60));
    json invite = Item("inv", "invite", Day(1), Day(1) + 60);
    invite["organizer"] = {{"email", "boss@example.com"}};
    invite["attendees"] = {{{"email", "boss@example.com"}, {"responseStatus", "accepted"}},
                           {{"email", kOwnEmail}, {"responseStatus", "needsAction"}}};
    seeded.push_back(invite);
    seeded.push_back(Series("m", t));
    const Calendar cal = OneCalendar(seeded);
    const std::string masterId = ByRemoteId(cal, "m")->id;
    const std::string inviteId = ByRemoteId(cal, "inv")->id;
    Db& db = Db::Instance();

    // A seed whose faults cut some creates short after the server made them.
    RandomChanges user(2, cal.id, masterId, t, kOccurrences);
    const auto pick = [&](std::size_t n) { return user.Pick(n); };
    auto& live = user.live;
    for (const Event& e : db.ListEventsOfCalendar(cal.id, false))
        if (e.masterId.empty() && e.rrule.empty() && e.id != inviteId) live[e.id] = e.title;
    auto& deletedTitles = user.deletedTitles;
    const auto& excluded = user.excluded;
    const auto& edited = user.edited;
    std::string answer = "needsAction";
    int changes = 0, failedPasses = 0;

    const char* const kPaths[] = {"calendarList$", "/events$", "/events/[^/]+$"};
    const json kThen[] = {{{"status", 500}}, {{"action", "hang"}}, {{"action", "close"}}, {{"action", "truncate"}}};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int n = 1 + static_cast<int>(pick(3)); n > 0; --n) {
            const std::string title = "change-" + std::to_string(++changes);
            switch (pick(6)) {
            case 0: {  // create
                const Event e = NewLocal(cal, title, Day(1));
                live[e.id] = title;
                break;
            }
            case 1:
                user.EditLive(title);
                break;
            case 2: {  // delete any live event, uploaded or not
                if (live.empty()) break;
                auto it = std::next(live.begin(), static_cast<long>(pick(live.size())));
                Event e = *db.GetEvent(it->first);
                e.deleted = e.dirty = true;
                db.SaveEvent(e);
                deletedTitles.insert(it->second);
                live.erase(it);
                break;
            }
            case 3:
                user.ExcludeOccurrence();
                break;
            case 4: {  // answer the invitation
                Event e = *db.GetEvent(inviteId);
                answer = answer == "accepted" ? "declined" : "accepted";
                for (Attendee& a : e.attendees)
                    if (a.self) a.response = answer;
                e.rsvp = answer;
                e.extra["rsvpPending"] = true;
                e.dirty = true;
                db.SaveEvent(e);
                break;
            }
            default:
                user.EditOccurrence(title);
            }
        }
        for (int n = static_cast<int>(pick(3)); n > 0; --n)
            Fault({{"path", kPaths[pick(std::size(kPaths))]}, {"then", kThen[pick(std::size(kThen))]}});
        try {
            SyncOnce();
        } catch (const std::exception&) {
            ++failedPasses;
        }
    }
    const int clean = PassUntilClean([&] { SyncOnce(); });
    ASSERT_EQ(clean, 2);
    EXPECT_GT(failedPasses, 5) << "the faults must have bitten";
    RecordProperty("changes", changes);
    RecordProperty("failedPasses", failedPasses);

    // Single events: one live service event per live local event, under its own id, with its last title.
    const json state = State();
    std::multiset<std::string> serverTitles, localTitles;
    std::map<std::string, json> serverById;
    for (const json& e : state.at("events").at("cal")) {
        serverById[e.at("id")] = e;
        if (e.contains("recurringEventId") || e.value("status", "") == "cancelled" || e.at("id") == "m" ||
            e.at("id") == "inv")
            continue;
        serverTitles.insert(e.value("summary", ""));
    }
    for (const auto& [id, title] : live) {
        localTitles.insert(title);
        const Event e = *db.GetEvent(id);
        EXPECT_FALSE(e.dirty) << title;
        EXPECT_EQ(e.title, title);
        EXPECT_EQ(serverById[e.remoteId].value("summary", ""), title) << "uploaded under its own id";
    }
    EXPECT_EQ(serverTitles, localTitles);
    for (const std::string& title : deletedTitles) EXPECT_EQ(serverTitles.count(title), 0u) << title;
    for (const Event& e : db.ListEventsOfCalendar(cal.id, true)) EXPECT_FALSE(e.dirty || e.deleted) << e.title;

    // The answer, the exclusions and the edited occurrences.
    for (const json& a : serverById["inv"].at("attendees")) {
        if (a.at("email") == kOwnEmail) {
            EXPECT_EQ(a.at("responseStatus"), answer);
        }
    }
    EXPECT_EQ(serverById["inv"].value("summary", ""), "invite");
    std::set<int64_t> serverExcluded;
    for (const json& line : serverById["m"].at("recurrence")) {
        const std::string text = line;
        if (text.rfind("EXDATE:", 0) != 0) continue;
        for (const std::string& piece : Split(text.substr(7), ',')) serverExcluded.insert(*ParseDateTime(piece));
    }
    EXPECT_EQ(serverExcluded, excluded);
    const Event m = *db.GetEvent(masterId);
    EXPECT_EQ(std::set<int64_t>(m.exdates.begin(), m.exdates.end()), excluded);
    for (const auto& [s, title] : edited) {
        if (excluded.count(s)) continue;
        const json& instance = serverById["m_" + Compact(s)];
        EXPECT_EQ(instance.value("summary", ""), title) << s;
        const std::optional<Event> o = db.FindException(masterId, s);
        ASSERT_TRUE(o) << s;
        EXPECT_EQ(o->title, title);
    }
}

}  // namespace
}  // namespace qv::test
