// tests/sync/microsoft_fault_test.cpp - random failed requests over many
// Outlook passes against the Graph fake. Between passes the user creates,
// edits and deletes events, edits occurrences and excludes them; when the
// faults are used up, every change has reached the service once: none lost,
// none duplicated.
//
// Server errors (500, 503) hit every request except the instances path: the
// occurrence lookup shares it, and a lookup answered with an error status
// counts as "no such occurrence", which drops the change by design. Transport
// failures (connection closed, reply cut short) hit every path. Hanging
// replies are left out: each would wait out the 30-second client time-out.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "sync/microsoft_sync_fixture.h"
#include "sync/random_changes.h"

namespace qv::test {
namespace {

using nlohmann::json;

class MicrosoftFaultTest : public MicrosoftSyncTest {};

TEST_F(MicrosoftFaultTest, NoChangeLostOrDuplicated) {
    const int64_t t = Day(2) + 9 * 3600;
    constexpr int kOccurrences = 30;
    json singles = json::array();
    for (int i = 0; i < 6; ++i) singles.push_back(Item("s" + std::to_string(i), "seed-" + std::to_string(i), Day(1), Day(1) + 60));
    singles.push_back(DailyMaster("m", t, kOccurrences));
    Seed({{"instances", {{"m", DailyInstances("m", t, kOccurrences)}}}});
    const Calendar cal = OneCalendar(singles);
    const std::string masterId = ByRemoteId(cal, "m")->id;
    Db& db = Db::Instance();

    RandomChanges user(35, cal.id, masterId, t, kOccurrences);
    const auto pick = [&](std::size_t n) { return user.Pick(n); };
    auto& live = user.live;
    for (const Event& e : db.ListEventsOfCalendar(cal.id, false)) {
        if (e.masterId.empty() && e.rrule.empty()) live[e.id] = e.title;
    }
    auto& deletedTitles = user.deletedTitles;
    const auto& excluded = user.excluded;
    const auto& edited = user.edited;
    int changes = 0, failedPasses = 0, faults = 0;

    const char* const kStatusPaths[] = {"^/v1.0/me/calendars$", "/events$", "/events/[^/]+$",
                                        "/(accept|decline|tentativelyAccept)$"};
    const char* const kAnyPaths[] = {"^/v1.0/me/calendars$", "/events$", "/events/[^/]+$", "/instances$"};
    const json kStatuses[] = {{{"status", 500}}, {{"status", 503}, {"body", {{"error", {{"code", "x"}}}}}}};
    const json kTransport[] = {{{"action", "close"}}, {{"action", "truncate"}}};

    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int n = 1 + static_cast<int>(pick(3)); n > 0; --n) {
            const std::string title = "change-" + std::to_string(++changes);
            switch (pick(5)) {
            case 0: {  // create
                Event e;
                e.calendarId = cal.id;
                e.title = title;
                e.start = Day(1);
                e.end = Day(1) + 60;
                e.dirty = true;
                db.SaveEvent(e);
                live[e.id] = title;
                break;
            }
            case 1:
                user.EditLive(title);
                break;
            case 2: {  // delete an event the service already has
                std::vector<std::string> uploaded;
                for (const auto& [id, _] : live) {
                    if (!db.GetEvent(id)->remoteId.empty()) uploaded.push_back(id);
                }
                if (uploaded.empty()) break;
                Event e = *db.GetEvent(uploaded[pick(uploaded.size())]);
                e.deleted = e.dirty = true;
                db.SaveEvent(e);
                deletedTitles.insert(live[e.id]);
                live.erase(e.id);
                break;
            }
            case 3:
                user.ExcludeOccurrence();
                break;
            default:
                user.EditOccurrence(title);
            }
        }
        for (int n = static_cast<int>(pick(3)); n > 0; --n, ++faults) {
            if (pick(2) == 0) {
                Fault({{"path", kStatusPaths[pick(std::size(kStatusPaths))]}, {"then", kStatuses[pick(2)]}});
            } else {
                Fault({{"path", kAnyPaths[pick(std::size(kAnyPaths))]}, {"then", kTransport[pick(2)]}});
            }
        }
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

    // Singles: one service event per live local event, with its last title.
    const json state = GraphState();
    std::multiset<std::string> serverTitles, localTitles;
    std::map<std::string, std::string> serverById;
    for (const json& e : state.at("events").at("cal-1")) {
        if (e.at("id") == "m") continue;
        serverTitles.insert(e.at("subject").get<std::string>());
        serverById[e.at("id")] = e.at("subject");
    }
    for (const auto& [id, title] : live) {
        localTitles.insert(title);
        const Event e = *db.GetEvent(id);
        EXPECT_FALSE(e.dirty) << title;
        EXPECT_EQ(e.title, title);
        EXPECT_EQ(serverById[e.remoteId], title) << "uploaded under its own id";
    }
    EXPECT_EQ(serverTitles, localTitles);
    for (const std::string& title : deletedTitles) EXPECT_EQ(serverTitles.count(title), 0u) << title;
    for (const Event& e : db.ListEventsOfCalendar(cal.id, true)) {
        EXPECT_FALSE(e.dirty || e.deleted) << e.title;
    }

    // The series: excluded occurrences gone at the service and kept locally,
    // edited ones carried there with their last title.
    std::map<int64_t, std::string> instances;
    for (const json& item : state.at("instances").at("m")) {
        instances[*ParseDateTime(item.at("originalStart").get<std::string>())] = item.value("subject", "");
    }
    const Event m = *db.GetEvent(masterId);
    const std::set<int64_t> exdates(m.exdates.begin(), m.exdates.end());
    EXPECT_EQ(exdates, excluded);
    for (int64_t s : excluded) EXPECT_EQ(instances.count(s), 0u) << s;
    for (const auto& [s, title] : edited) {
        if (excluded.count(s)) continue;
        EXPECT_EQ(instances[s], title) << s;
        const std::optional<Event> o = db.FindException(masterId, s);
        ASSERT_TRUE(o) << s;
        EXPECT_EQ(o->title, title);
    }
    EXPECT_EQ(instances.size() + excluded.size(), static_cast<std::size_t>(kOccurrences));
}

}  // namespace
}  // namespace qv::test
