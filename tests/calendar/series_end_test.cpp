// The stored series end against no stored end: random stores listed over many
// windows must list the same, and an older file gains the column on open.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "calendar/series_end.h"
#include "foundation/db.h"
#include "foundation/protected_value.h"
#include "foundation/time_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/utc.h"

namespace qv {
namespace {

using nlohmann::json;
using test::Utc;

// Fills a store with seeded random series, lists it through the service over many windows, and
// demands the same items once series_end is NULL in every row. Further tests pin how far
// SeriesEndOf reaches for given rules, follow an override moved beyond its master's last instance,
// and strip the column from a file to see it rebuilt on reopening. Each test has its own database
// file with calendars a and b, and TZ is held at Asia/Seoul for events that name no zone.
constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;

class SeriesEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ProtectHook = nullptr;
        UnprotectHook = nullptr;
        db.Open(dir.File("quorvanta.db"));
        Account local;
        local.id = "local";
        local.provider = "local";
        db.SaveAccount(local);
        for (const char* id : {"a", "b"}) {
            Calendar calendar;
            calendar.id = id;
            calendar.accountId = "local";
            db.SaveCalendar(calendar);
        }
    }

    // A store of every kind of row the range query tells apart.
    void FillRandomly(unsigned seed, int series) {
        // mt19937 gives the same sequence for a seed everywhere, and the modulo avoids
        // std::uniform_int_distribution, whose results differ between libraries. pick(n) yields 0
        // to n-1, so n must be positive; adding a draw shifts the draws after it.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const int64_t base = Utc(2024, 1, 1);
        const char* zones[] = {"", "Asia/Seoul", "America/New_York", "UTC"};
        for (int i = 0; i < series; ++i) {
            Event e;
            e.calendarId = pick(2) ? "a" : "b";
            e.title = "s" + std::to_string(i);
            e.allDay = pick(4) == 0;
            e.tz = zones[pick(4)];
            e.start = base + pick(900) * kDay + (e.allDay ? 0 : pick(24) * kHour);
            e.end = e.start + (e.allDay ? kDay * (1 + pick(3)) : kHour * (1 + pick(30)));
            // Cases 0 to 3 have an end that can be worked out; the plain YEARLY rule has none, and
            // an RSCALE rule gets none in spite of its COUNT. pick(400) may be 0, which puts UNTIL
            // on the start itself.
            switch (pick(7)) {
                case 0: e.rrule = "FREQ=DAILY;COUNT=" + std::to_string(1 + pick(40)); break;
                case 1: e.rrule = "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=" + std::to_string(1 + pick(30)); break;
                case 2: e.rrule = "FREQ=MONTHLY;UNTIL=" + FormatUtcStamp(e.start + pick(400) * kDay); break;
                case 3: e.rrule = "FREQ=WEEKLY;INTERVAL=2;UNTIL=" + FormatUtcStamp(e.start + pick(200) * kDay); break;
                case 4: e.rrule = "FREQ=YEARLY"; break;
                case 5: e.rrule = "RSCALE=DANGI;FREQ=YEARLY;COUNT=3"; break;
                default: e.rrule = ""; break;  // a single event
            }
            if (!e.rrule.empty() && pick(3) == 0) e.exdates.push_back(e.start + 7 * kDay);
            e.deleted = pick(20) == 0;
            // Saved before its overrides because they take e.id as their masterId, and nothing
            // here sets that id: the save has to fill it in.
            db.SaveEvent(e);
            if (e.rrule.empty()) continue;
            // Overrides, some moved far from their instance, some cancelled.
            for (int k = pick(3); k > 0; --k) {
                Event o = e;
                o.id.clear();
                o.uid = e.uid;
                o.rrule.clear();
                o.exdates.clear();
                o.masterId = e.id;
                o.originalStart = e.start + kDay * pick(10);
                o.start = o.originalStart + (pick(2) ? kHour : pick(120) * kDay);
                o.end = o.start + kHour;
                o.cancelled = pick(6) == 0;
                o.deleted = pick(15) == 0;
                db.SaveEvent(o);
            }
        }
    }

    // Drops the dashes and colons to get the form UNTIL takes: 2024-03-15T09:30:00Z becomes
    // 20240315T093000Z.
    static std::string FormatUtcStamp(int64_t t) {
        std::string text = FormatTimeText(false, t);  // 2024-03-15T09:30:00Z
        std::string stamp;
        for (char c : text) {
            if (c != '-' && c != ':') stamp.push_back(c);
        }
        return stamp;
    }

    // Each window's items as texts, sorted: masters that start together come
    // in the order of the index, which holds their series' ends.
    std::vector<std::vector<std::string>> ListAllWindows() {
        std::vector<std::vector<std::string>> listed;
        // 56 starts, 23 days apart, with three lengths each give 168 windows. Window i of a
        // failure message starts 23 * (i / 3) days after 1 December 2023 and has the length at i %
        // 3: window 7 starts on 16 January 2024 and spans 31 days.
        for (int64_t from = Utc(2023, 12, 1); from < Utc(2027, 6, 1); from += 23 * kDay) {
            for (int64_t length : {kDay, 31 * kDay, 120 * kDay}) {
                std::vector<std::string> items;
                for (const json& item : json::parse(service.ListEventsText(
                         json{{"from", FormatTimeText(false, from)}, {"to", FormatTimeText(false, from + length)}})))
                    items.push_back(item.dump());
                std::sort(items.begin(), items.end());
                listed.push_back(std::move(items));
            }
        }
        return listed;
    }

    int64_t StoredEnds() {
        Statement count(db, "SELECT COUNT(*) FROM events WHERE series_end IS NOT NULL");
        count.Step();
        return count.ColumnInt64(0);
    }

    // Members are destroyed in reverse, so the database goes before the directory that holds its
    // file.
    test::TempDir dir;
    Db db;
    EventService service{db};
    test::ScopedEnv tz_{"TZ", "Asia/Seoul"};
};

TEST_F(SeriesEnd, ListingIsTheSameWithoutTheStoredEnd) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        db.Exec("DELETE FROM events");
        FillRandomly(seed, 150);
        // Without stored ends both listings would be made the same way and the comparison would
        // prove nothing.
        ASSERT_GT(StoredEnds(), 20);
        const auto with = ListAllWindows();
        db.Exec("UPDATE events SET series_end=NULL");
        const auto without = ListAllWindows();
        ASSERT_EQ(with.size(), without.size());
        for (std::size_t i = 0; i < with.size(); ++i) ASSERT_EQ(with[i], without[i]) << "window " << i;
    }
}

TEST_F(SeriesEnd, WhatTheRuleReaches) {
    Event e;
    e.start = Utc(2026, 3, 2, 9);
    e.end = e.start + kHour;
    e.tz = "Asia/Seoul";
    e.rrule = "FREQ=DAILY;COUNT=3";
    e.exdates = {e.start + kDay};  // excluded instances still count
    ASSERT_TRUE(SeriesEndOf(e).has_value());
    // Instances fall on 2, 3 and 4 March, so an end before 4 March 10:00 UTC would lose the last
    // one. The upper limit, 7 March 09:00, leaves slack but rejects an end that is far too wide.
    EXPECT_GE(*SeriesEndOf(e), e.start + 2 * kDay + kHour);
    EXPECT_LE(*SeriesEndOf(e), e.start + 5 * kDay);
    e.rrule = "FREQ=WEEKLY;UNTIL=20260401T000000Z";
    EXPECT_GE(SeriesEndOf(e).value_or(0), Utc(2026, 4, 1) + kHour);
    for (const char* unbounded : {"FREQ=WEEKLY", "RSCALE=DANGI;FREQ=YEARLY;COUNT=2", "FREQ=DAILY;COUNT=100000", "garbage"}) {
        e.rrule = unbounded;
        EXPECT_FALSE(SeriesEndOf(e).has_value()) << unbounded;
    }
}

TEST_F(SeriesEnd, AnOverrideMovedLaterWidensItsMaster) {
    Event master;
    master.calendarId = "a";
    master.start = Utc(2025, 1, 6, 9);
    master.end = master.start + kHour;
    master.rrule = "FREQ=DAILY;COUNT=2";
    db.SaveEvent(master);
    Event moved = master;
    moved.id.clear();
    moved.rrule.clear();
    moved.masterId = master.id;
    moved.originalStart = master.start;
    moved.start = Utc(2026, 7, 1, 9);
    moved.end = moved.start + kHour;
    db.SaveEvent(moved);
    const json listed = service.ListEvents(json{{"from", "2026-07-01"}, {"to", "2026-07-02"}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["start"], "2026-07-01T09:00:00Z");
    // Saved again, the master keeps its override's reach.
    db.SaveEvent(master);
    // The master object knows nothing of the override: an end worked out from its two days in
    // January 2025 alone would lose the item.
    EXPECT_EQ(service.ListEvents(json{{"from", "2026-07-01"}, {"to", "2026-07-02"}}).size(), 1u);
}

// The count and the listing are taken before the file is stripped. The index on the series' ends
// is dropped first, as SQLite refuses to drop a column that an index still uses.
TEST_F(SeriesEnd, AnOlderFileGainsTheColumnWithItsValues) {
    FillRandomly(9, 60);
    const int64_t ends = StoredEnds();
    ASSERT_GT(ends, 5);
    const auto before = ListAllWindows();
    // The file as older builds left it: no column, and the masters' index by start alone.
    db.Exec("DROP INDEX ix_events_series; CREATE INDEX ix_events_rec ON events(start) WHERE rrule<>'';"
            "ALTER TABLE events DROP COLUMN series_end");
    db.Close();
    db.Open(dir.File("quorvanta.db"));
    // Checked beside the listing because NULL ends would list the same items: the count is what
    // shows that the values were filled in again.
    EXPECT_EQ(StoredEnds(), ends);
    EXPECT_EQ(ListAllWindows(), before);
    auto indexes = [&](const char* name) {
        Statement count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?");
        count.BindText(1, name);
        return count.Step() ? count.ColumnInt64(0) : -1;
    };
    EXPECT_EQ(indexes("ix_events_series"), 1);
    EXPECT_EQ(indexes("ix_events_rec"), 0);
}

}  // namespace
}  // namespace qv
