// calendar/reminder_engine.h - ReminderEngine: the background thread that finds
// the event reminders that are due and hands each one, as a JSON payload, to
// its fired callback; on the same thread the purge of old fired-reminder keys,
// the daily database maintenance and the tick callback of every fourth
// wake-up.
//
// It never shows anything: the application turns payloads into pop-ups and
// balloons, and puts snoozed payloads back through Snooze. A reminder fires at
// most once: its key is kept in the table fired_reminders for ten days, so a
// restart does not fire it again. A reminder due while the program was not
// running fires late only while its fire time is at most 15 minutes old.
//
// Payload (the object given to onFired):
//   "key"            eventId "@" occurrence start "#" minutes, e.g.
//                    "3f2a...@1778058000#10" (a snoozed one has "#snooze" and
//                    the snooze time appended, made by the snoozing side)
//   "eventId"        the event the occurrence comes from (an override's own id)
//   "masterId"       the event's master id, else its own id
//   "title"          the title, or the text for "(No title)"
//   "start", "end"   time text: a date for an all-day event, else UTC date-time
//   "allDay", "location", "minutes"
//   "instanceStart"  the occurrence's original start as time text, or null
//   "meetingUrl"     the stored link, else one found in location + description
//   "color"          the event's, else its calendar's, else "#4F7CF7"
//
// A scan keeps what it expanded: the reminders that can fall due in the hour
// after it, which serve the next scans while the store is unchanged and the
// clock stays in that hour, so a steady scan reads no event.
//
// THREAD SAFETY: mutex guards stop and snoozed only and is never held while
// the database is used or a callback runs. Wake takes no lock: a wake-up that
// comes while a scan runs is lost, and the next scan comes at the latest one
// scan period later. onFired, onTick and now are set before Start and not
// changed while the thread runs; they are called on the engine thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/event_service.h"
#include "foundation/db.h"

namespace qv {

// A snoozed payload waiting in memory for its time; lost when the process ends.
struct SnoozedReminder {
    int64_t due = 0;  // UTC seconds when it fires again
    nlohmann::json payload = nlohmann::json::object();
};

// How far a scan looks. A reminder is due when its fire time lies in
// [now - kReminderGrace, now].
inline constexpr int64_t kReminderGrace = 900;
inline constexpr int64_t kReminderLookBack = 86400;    // one day back
inline constexpr int64_t kReminderLookAhead = 691200;  // eight days ahead, at least
// Reminders set further ahead than this many minutes before the start are not
// looked for: the scan window never reaches further than four weeks.
inline constexpr int32_t kLargestReminderMinutes = 28 * 24 * 60;
// How long one expansion serves the scans after it while nothing changes.
inline constexpr int64_t kDueCacheSpan = 3600;
inline constexpr int64_t kFiredKeyLifetime = 864000;  // ten days
inline constexpr int64_t kPurgeInterval = 3600;
inline constexpr int64_t kFirstMaintenanceDelay = 120;
inline constexpr int64_t kMaintenanceInterval = 86400;

// The fired-reminder key of one reminder of one occurrence.
std::string FiredReminderKey(const std::string& eventId, int64_t occurrenceStart, int32_t minutes);

class ReminderEngine {
public:
    static ReminderEngine& Instance();  // over Db::Instance(); stopped at exit

    explicit ReminderEngine(Db& db);
    ~ReminderEngine();  // Stop()
    ReminderEngine(const ReminderEngine&) = delete;
    ReminderEngine& operator=(const ReminderEngine&) = delete;

    // One due reminder's payload, on the engine thread. A call that returns
    // counts as delivered; one that throws is offered again at the next scan
    // while the reminder is still due.
    std::function<void(const nlohmann::json& payload)> onFired;
    // Every fourth wake-up, on the engine thread; its failures are dropped.
    std::function<void()> onTick;
    // The current time in UTC seconds; empty = the system clock.
    std::function<int64_t()> now;
    // The longest wait between two scans.
    std::chrono::milliseconds scanPeriod{15000};

    // Starts the thread when none runs (clearing a previous stop); otherwise
    // nothing. std::system_error when the thread cannot be created.
    void Start();
    // Sets stop, wakes the thread and joins it; the scan or tick in progress
    // finishes first. Nothing when no thread runs.
    void Stop();
    // Asks for a scan now; takes no lock (see above). Also makes the next scan
    // look again for the largest reminder in use, unless nothing in the store
    // changed since it was last read.
    void Wake();
    // Queues a payload to fire at the first scan at or after due. Does not wake.
    void Snooze(int64_t due, nlohmann::json payload);
    bool Running() const { return thread_.joinable(); }

    // One scan: snoozed payloads that are due, then newly due reminders, then
    // the purge and the maintenance when their time has come. Run calls it on
    // the engine thread; tests call it directly. A "remindersEnabled" that is
    // not a boolean counts as on. A failure ends its own step and leaves the
    // rest of the scan running.
    void CheckDue();

private:
    struct Due {
        std::string key;  // empty for a snoozed payload
        nlohmann::json payload;
        int64_t snoozeDue = 0;
    };

    // A reminder of one occurrence that can fall due while its cache stands.
    struct Candidate {
        int64_t fireAt = 0;
        int32_t minutes = 0;
        int64_t start = 0, end = 0, originalStart = 0;
        const Event* event = nullptr;  // in DueCache::events
    };
    // The reminders due in [builtAt - kReminderGrace, builtAt + kDueCacheSpan]
    // from one expansion of the window of builtAt widened by that span. It
    // stands while the store is unchanged (ChangeStamp), the clock is inside
    // the span and the window reaches no further ahead, so a steady scan
    // expands nothing: every window of that time lies inside the one
    // expanded, and each candidate is held to the window of its own scan.
    struct DueCache {
        bool usable = false;
        Db::ChangeStamp stamp;
        int64_t builtAt = 0;
        int64_t ahead = 0;
        std::vector<Candidate> candidates;  // in the expansion's order
        std::deque<Event> events;           // one copy of each event they name
    };

    void Run();
    int64_t Now() const;
    int32_t LargestReminder(int64_t nowSeconds);
    void CollectDue(int64_t nowSeconds, std::vector<Due>& out);
    void BuildDueCache(int64_t nowSeconds, int64_t ahead);
    // A write of the engine's own (fired keys, the purge): what it changes
    // is read afresh by every scan and holds no reminder lists, so neither
    // the cache nor the largest reminder read counts it as a change.
    template <typename Write>
    void OwnWrite(Write&& write);
    nlohmann::json BuildPayload(const Occurrence& occurrence, int32_t minutes, const std::string& key);
    bool AlreadyFired(const std::string& key);
    void RecordFired(const std::string& key, int64_t at);
    void Housekeeping(int64_t nowSeconds);

    Db& db_;
    EventService events_;

    // Engine thread only.
    int32_t wakeCount_ = 0;            // 0 to 3
    int64_t lastPurge_ = 0;            // 0 = not yet in this process
    int64_t nextMaintenance_ = 0;      // valid once maintenanceSet_
    bool maintenanceSet_ = false;      // set by the first enabled scan
    int32_t largestReminder_ = 0;      // minutes, 0 to kLargestReminderMinutes
    int64_t largestReminderAt_ = -1;   // when it was read; -1 = never
    Db::ChangeStamp largestReminderStamp_;  // the store's when it was read
    DueCache cache_;

    std::atomic<bool> leadStale_{true};  // set by Wake, read by the scan
    std::thread thread_;

    // (1) stop and snoozed are read and written only under mutex_.
    // (2) snoozed keeps insertion order; a scan removes the entries whose due
    //     time has come, in order, and leaves the rest.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<SnoozedReminder> snoozed_;
};

}  // namespace qv
