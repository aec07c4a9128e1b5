// tests/sync/random_changes.h - what the fault tests share: the user's
// changes between sync passes, drawn from one seeded generator, with what the
// service must end with; and the passes that use up the faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "foundation/db.h"
#include "foundation/records.h"

namespace qv::test {

class RandomChanges {
public:
    // A daily series `master` (local id) of hour-long occurrences from seriesStart.
    RandomChanges(unsigned seed, std::string calendarId, std::string master, int64_t seriesStart, int occurrences)
        : random_(seed), calendarId_(std::move(calendarId)), master_(std::move(master)),
          seriesStart_(seriesStart), occurrences_(occurrences) {}

    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    // Edits any live event, uploaded or not.
    void EditLive(const std::string& title) {
        if (live.empty()) return;
        auto it = std::next(live.begin(), static_cast<long>(Pick(live.size())));
        Event e = *Db::Instance().GetEvent(it->first);
        e.title = it->second = title;
        e.dirty = true;
        Db::Instance().SaveEvent(e);
    }
    // Excludes an occurrence never edited.
    void ExcludeOccurrence() {
        const int64_t s = seriesStart_ + static_cast<int64_t>(Pick(occurrences_)) * 86400;
        if (excluded.count(s) || edited.count(s)) return;
        Event m = *Db::Instance().GetEvent(master_);
        m.exdates.push_back(s);
        m.dirty = true;
        Db::Instance().SaveEvent(m);
        excluded.insert(s);
    }
    // Edits an occurrence never excluded.
    void EditOccurrence(const std::string& title) {
        const int64_t s = seriesStart_ + static_cast<int64_t>(Pick(occurrences_)) * 86400;
        if (excluded.count(s)) return;
        Event o;
        if (std::optional<Event> found = Db::Instance().FindException(master_, s)) {
            o = *found;
        } else {
            o.calendarId = calendarId_;
            o.masterId = master_;
            o.originalStart = s;
            o.start = s;
            o.end = s + 3600;
            o.tz = "UTC";
        }
        o.title = edited[s] = title;
        o.dirty = true;
        Db::Instance().SaveEvent(o);
    }

    std::map<std::string, std::string> live;  // local id -> the title the service must end with
    std::set<std::string> deletedTitles;
    std::set<int64_t> excluded;
    std::map<int64_t, std::string> edited;  // occurrence -> title

private:
    std::mt19937 random_;
    std::string calendarId_;
    std::string master_;
    int64_t seriesStart_;
    int occurrences_;
};

// Passes without new changes until the faults are used up: returns how many
// clean passes came in a row at the end, 2 once two did (at most 40 passes).
template <typename SyncOnce>
int PassUntilClean(SyncOnce syncOnce) {
    int clean = 0;
    for (int pass = 0; pass < 40 && clean < 2; ++pass) {
        try {
            syncOnce();
            ++clean;
        } catch (const std::exception&) {
            clean = 0;
        }
    }
    return clean;
}

}  // namespace qv::test
