// calendar/reminder_engine.cpp - the reminder thread: waiting, scanning,
// delivering, housekeeping and ticking.
//
// A reminder is recorded in fired_reminders only after onFired has taken its
// payload, so nothing that fails later in a scan (another callback, the
// purge, the maintenance) can swallow a reminder that was never shown.
// Delivery comes before the housekeeping for the same reason.
#include "calendar/reminder_engine.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "calendar/expand.h"
#include "calendar/time_zone.h"
#include "foundation/db.h"
#include "foundation/event_store.h"
#include "foundation/meeting_url.h"
#include "foundation/records.h"
#include "foundation/settings_reader.h"
#include "foundation/time_text.h"
#include "foundation/translations.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr const char kDefaultColor[] = "#4F7CF7";
// A stored list of reminders is looked at again at least this often, even
// when nobody woke the engine after a change.
constexpr int64_t kLargestReminderRefresh = 3600;

// The data texts of the live events that can still have a reminder ahead:
// those starting in [?1, ?2), and the series masters, whose instances may lie
// ahead whatever their own start. Two branches, so that each reads only its
// own index (time, series).
constexpr const char kReminderDataSql[] =
    "SELECT data FROM events WHERE start>=?1 AND start<?2 AND deleted=0 "
    "UNION ALL SELECT data FROM events WHERE rrule<>'' AND deleted=0";

}  // namespace

std::string FiredReminderKey(const std::string& eventId, int64_t occurrenceStart, int32_t minutes) {
    return eventId + "@" + std::to_string(occurrenceStart) + "#" + std::to_string(minutes);
}

ReminderEngine& ReminderEngine::Instance() {
    static ReminderEngine engine(Db::Instance());  // built on first use; thread-safe
    return engine;
}

ReminderEngine::ReminderEngine(Db& db) : db_(db), events_(db) {}

ReminderEngine::~ReminderEngine() { Stop(); }

void ReminderEngine::Start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
}

void ReminderEngine::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReminderEngine::Wake() {
    leadStale_.store(true, std::memory_order_relaxed);
    wake_.notify_all();
}

void ReminderEngine::Snooze(int64_t due, json payload) {
    std::lock_guard lock(mutex_);
    snoozed_.push_back(SnoozedReminder{due, std::move(payload)});
}

int64_t ReminderEngine::Now() const {
    if (now) return now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ReminderEngine::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A stop that came while the previous scan ran is seen here, before
            // waiting, so stopping never waits out a whole scan period.
            if (stop_) return;
            // No predicate: every notification and every time-out is one wake-up.
            wake_.wait_for(lock, scanPeriod);
            if (stop_) return;
        }
        try {
            CheckDue();
        } catch (...) {
            // A setting of the wrong type ends only this scan.
        }
        if (++wakeCount_ >= 4) {
            wakeCount_ = 0;
            if (onTick) {
                try {
                    onTick();
                } catch (...) {
                    // The tick's own work reports nothing; the loop goes on.
                }
            }
        }
    }
}

void ReminderEngine::CheckDue() {
    const bool enabled = SettingsReader(db_).Bool("remindersEnabled", true);
    if (!enabled) return;  // snoozed entries wait; no purge, no maintenance
    const int64_t nowSeconds = Now();

    std::vector<Due> due;
    {
        std::lock_guard lock(mutex_);
        auto keep = snoozed_.begin();
        for (auto it = snoozed_.begin(); it != snoozed_.end(); ++it) {
            if (it->due <= nowSeconds) {
                due.push_back(Due{std::string(), std::move(it->payload), it->due});
            } else {
                if (keep != it) *keep = std::move(*it);
                ++keep;
            }
        }
        snoozed_.erase(keep, snoozed_.end());
    }

    try {
        CollectDue(nowSeconds, due);
    } catch (...) {
        // The store failed: the snoozed payloads already taken still go out,
        // and the reminders not collected are found again by the next scan.
    }

    std::vector<SnoozedReminder> retry;
    for (Due& item : due) {
        bool delivered = false;
        if (onFired) {
            try {
                onFired(item.payload);
                delivered = true;
            } catch (...) {
                // Not taken: offered again below or by the next scan.
            }
        }
        if (item.key.empty()) {
            // A snoozed payload has no row of its own; one not taken goes back
            // to the queue for as long as an unsnoozed reminder would be retried.
            if (!delivered && nowSeconds - item.snoozeDue <= kReminderGrace) {
                retry.push_back(SnoozedReminder{item.snoozeDue, std::move(item.payload)});
            }
            continue;
        }
        if (!delivered) continue;
        try {
            OwnWrite([&] { RecordFired(item.key, nowSeconds); });
        } catch (...) {
            // Shown but not recorded: it may show once more, which beats losing it.
        }
    }
    if (!retry.empty()) {
        std::lock_guard lock(mutex_);
        snoozed_.insert(snoozed_.begin(), std::make_move_iterator(retry.begin()),
                        std::make_move_iterator(retry.end()));
    }

    Housekeeping(nowSeconds);
}

int32_t ReminderEngine::LargestReminder(int64_t nowSeconds) {
    const bool stale = leadStale_.exchange(false, std::memory_order_relaxed);
    const bool fresh = largestReminderAt_ >= 0 && nowSeconds - largestReminderAt_ < kLargestReminderRefresh &&
                       nowSeconds >= largestReminderAt_;
    // A wake-up after which the store holds what it held at the last reading
    // would read the same again.
    if (fresh && (!stale || db_.Changes() == largestReminderStamp_)) return largestReminder_;
    try {
        const Db::ChangeStamp stamp = db_.Changes();
        // Events further ahead than the bound come into view at the hourly
        // refresh, at least a day before their reminder can be due.
        // Read as the scan reads each event's reminders (a damaged text has
        // none); most rows carry one of a few texts, each read once.
        Statement st(db_, kReminderDataSql);
        st.BindInt64(1, nowSeconds - kReminderLookBack);
        st.BindInt64(2, nowSeconds + int64_t{60} * kLargestReminderMinutes + 86400);
        int64_t largest = 0;
        std::string seen[2];
        int next = 0;
        while (st.Step()) {
            const std::string_view data = st.ColumnView(0);
            if (data == seen[0] || data == seen[1]) continue;
            seen[next].assign(data);
            Event event;
            ReadEventData(seen[next], event);
            next ^= 1;
            for (const int32_t minutes : event.reminders) largest = std::max<int64_t>(largest, minutes);
        }
        largestReminder_ = static_cast<int32_t>(
            std::clamp<int64_t>(largest, 0, kLargestReminderMinutes));
        largestReminderAt_ = nowSeconds;
        largestReminderStamp_ = stamp;
    } catch (...) {
        // Keep the last value; the eight days ahead are looked at in any case.
        leadStale_.store(true, std::memory_order_relaxed);
    }
    return largestReminder_;
}

void ReminderEngine::CollectDue(int64_t nowSeconds, std::vector<Due>& out) {
    // The window reaches the largest reminder in use, plus a day for all-day
    // events, whose reminders count from the local midnight of their date.
    const int64_t ahead =
        std::max<int64_t>(kReminderLookAhead, int64_t{60} * LargestReminder(nowSeconds) + 86400);
    const bool standing = cache_.usable && nowSeconds >= cache_.builtAt &&
                          nowSeconds - cache_.builtAt <= kDueCacheSpan && ahead <= cache_.ahead &&
                          db_.Changes() == cache_.stamp;
    if (!standing) BuildDueCache(nowSeconds, ahead);

    const int64_t from = nowSeconds - kReminderLookBack, to = nowSeconds + ahead;
    std::set<std::string> taken;  // keys collected in this scan
    for (const Candidate& c : cache_.candidates) {
        if (c.fireAt < nowSeconds - kReminderGrace || c.fireAt > nowSeconds) continue;
        // The occurrence must overlap this scan's window as the expansion
        // tests it: all-day dates against the window read in local time.
        const bool allDay = c.event->allDay;
        const int64_t windowFrom = allDay ? UtcToLocal("", from) : from;
        const int64_t windowTo = allDay ? UtcToLocal("", to) : to;
        const bool overlaps = c.end <= c.start ? windowFrom <= c.start && c.start < windowTo
                                               : c.start < windowTo && c.end > windowFrom;
        if (!overlaps) continue;
        std::string key = FiredReminderKey(c.event->id, c.start, c.minutes);
        if (taken.count(key) != 0) continue;
        try {
            if (AlreadyFired(key)) continue;
            json payload = BuildPayload(Occurrence{c.start, c.end, c.originalStart, c.event}, c.minutes, key);
            taken.insert(key);
            out.push_back(Due{std::move(key), std::move(payload), 0});
        } catch (...) {
            // This one is looked at again by the next scan; the others go on.
        }
    }
}

void ReminderEngine::BuildDueCache(int64_t nowSeconds, int64_t ahead) {
    cache_ = DueCache{};
    const Db::ChangeStamp stamp = db_.Changes();
    auto collect = [&](int64_t to, int64_t lastFire) {
        std::unordered_map<std::string, const Event*> copies;
        return events_.VisitReminderOccurrences(nowSeconds - kReminderLookBack, to, [&](const Occurrence& occurrence) {
            const Event& event = *occurrence.event;
            if (event.reminders.empty() || event.cancelled || event.deleted) return;
            const int64_t base = event.allDay ? LocalToUtc("", occurrence.start) : occurrence.start;
            for (const int32_t minutes : event.reminders) {
                const int64_t fireAt = base - int64_t{60} * minutes;
                if (fireAt < nowSeconds - kReminderGrace || fireAt > lastFire) continue;
                // The rows visited are reused for the next ones: events are copied, once each.
                const Event*& copy = copies[event.id];
                if (copy == nullptr) copy = &cache_.events.emplace_back(event);
                cache_.candidates.push_back(
                    Candidate{fireAt, minutes, occurrence.start, occurrence.end, occurrence.originalStart, copy});
            }
        });
    };
    if (collect(nowSeconds + ahead + kDueCacheSpan, nowSeconds + kDueCacheSpan)) {
        cache_.usable = true;
        cache_.stamp = stamp;
        cache_.builtAt = nowSeconds;
        cache_.ahead = ahead;
        return;
    }
    // A series the wider window may have cut short: this scan's own window
    // only, kept for this scan.
    cache_ = DueCache{};
    collect(nowSeconds + ahead, nowSeconds);
}

template <typename Write>
void ReminderEngine::OwnWrite(Write&& write) {
    std::lock_guard lock(db_.mutex);  // no other write comes in between
    const Db::ChangeStamp before = db_.Changes();
    write();
    const Db::ChangeStamp after = db_.Changes();
    if (cache_.usable && cache_.stamp == before) cache_.stamp = after;
    if (largestReminderStamp_ == before) largestReminderStamp_ = after;
}

json ReminderEngine::BuildPayload(const Occurrence& occurrence, int32_t minutes, const std::string& key) {
    const Event& event = *occurrence.event;
    std::string color = event.color;
    if (color.empty()) {
        if (std::optional<Calendar> calendar = db_.GetCalendar(event.calendarId)) color = calendar->color;
        if (color.empty()) color = kDefaultColor;
    }
    std::string meetingUrl = event.meetingUrl;
    if (meetingUrl.empty()) meetingUrl = ExtractMeetingUrl(event.location + "\n" + event.description);

    json payload = json::object();
    payload["key"] = key;
    payload["eventId"] = event.id;
    payload["masterId"] = event.masterId.empty() ? event.id : event.masterId;
    payload["title"] = event.title.empty() ? Tr("common.untitled", "(No title)") : event.title;
    payload["start"] = FormatTimeText(event.allDay, occurrence.start);
    payload["end"] = FormatTimeText(event.allDay, occurrence.end);
    payload["allDay"] = event.allDay;
    payload["location"] = event.location;
    payload["minutes"] = minutes;
    payload["instanceStart"] =
        occurrence.originalStart == 0 ? json(nullptr) : json(FormatTimeText(event.allDay, occurrence.originalStart));
    payload["meetingUrl"] = meetingUrl;
    payload["color"] = color;
    return payload;
}

bool ReminderEngine::AlreadyFired(const std::string& key) {
    Statement st(db_, "SELECT 1 FROM fired_reminders WHERE key=?");
    st.BindText(1, key);
    return st.Step();
}

void ReminderEngine::RecordFired(const std::string& key, int64_t at) {
    Statement st(db_, "INSERT OR REPLACE INTO fired_reminders(key,at) VALUES(?,?)");
    st.BindText(1, key).BindInt64(2, at);
    st.Step();
}

void ReminderEngine::Housekeeping(int64_t nowSeconds) {
    if (nowSeconds - lastPurge_ > kPurgeInterval) {
        try {
            OwnWrite([&] {
                Statement st(db_, "DELETE FROM fired_reminders WHERE at<?");
                st.BindInt64(1, nowSeconds - kFiredKeyLifetime);
                st.Step();
            });
            lastPurge_ = nowSeconds;  // only after success: a failed purge is tried next scan
        } catch (...) {
        }
    }
    if (!maintenanceSet_) {
        nextMaintenance_ = nowSeconds + kFirstMaintenanceDelay;
        maintenanceSet_ = true;
    }
    if (nowSeconds >= nextMaintenance_) {
        db_.Maintain();  // reports nothing; a failed pass waits for the next day
        nextMaintenance_ = nowSeconds + kMaintenanceInterval;
    }
}

}  // namespace qv
