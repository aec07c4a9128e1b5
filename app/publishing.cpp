// app/publishing.cpp - the setting "publish", the pass and the publish worker.
#include "app/publishing.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/app_controller.h"
#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "foundation/db.h"
#include "foundation/json_column.h"
#include "foundation/records.h"
#include "foundation/settings_reader.h"
#include "foundation/translations.h"
#include "platform/atomic_file.h"

namespace qv {

using nlohmann::json;

namespace {

// Keeps published calendar files in step with their calendars. A change to an entry is stored
// under the lock with an emptied signature, then a forced pass writes the file and records the
// outcome in the same entry. Unforced passes compare signatures and skip what has not changed.
// Jobs from a save dialog take the same path on the worker's thread, which starts with the first
// job and drains its queue when joined.
constexpr const char kSettingKey[] = "publish";

// The two modes an entry can stand for; anything but "busy" publishes in full.
const char* EntryMode(const json& entry) {
    return JsonStringOr(entry, "mode", kPublishFull) == kPublishBusy ? kPublishBusy : kPublishFull;
}

}  // namespace

Publishing& Publishing::Instance() {
    static auto* publishing =
        new Publishing(Db::Instance(), EventService::Instance(), AppController::Instance().PublishLock());
    return *publishing;
}

int64_t Publishing::Now() const { return now ? now() : StoreNow(); }

json Publishing::ReadSetting() {
    json publish = db_.GetSetting(kSettingKey, json::object());
    return publish.is_object() ? publish : json::object();
}

std::string Publishing::Signature(const std::string& calendarId, const std::string& mode, const std::string& name) {
    return db_.CalendarFingerprint(calendarId) + "|" + mode + "|" + name;
}

json Publishing::GetPublishConfig(const std::string& calendarId) {
    std::lock_guard lock(lock_);
    // Nothing is written back from this read, so it does not need ReadSetting, whose throw
    // protects a following write.
    const json publish = SettingsReader(db_).Object(kSettingKey);
    const auto found = publish.find(calendarId);
    if (found == publish.end()) return nullptr;
    json entry = *found;
    // Erasing by key throws on a JSON value that is not an object, hence the test.
    if (entry.is_object()) entry.erase("sig");
    return entry;
}

void Publishing::SetPublishConfig(const std::string& calendarId, const json& config) {
    {
        std::lock_guard lock(lock_);
        json publish = ReadSetting();
        if (config.is_null()) {
            publish.erase(calendarId);
        } else {
            const auto found = publish.find(calendarId);
            // Starting from the stored entry keeps members that config leaves out: a change of
            // mode alone keeps "path".
            json entry = found != publish.end() && found->is_object() ? *found : json::object();
            if (config.is_object())
                for (const auto& [member, value] : config.items()) entry[member] = value;
            // Set after config's members, so none of them can supply a signature. A computed
            // signature contains "|" and never equals this empty text, so an unforced pass would
            // write the file too.
            entry["sig"] = "";
            publish[calendarId] = std::move(entry);
        }
        db_.SetSetting(kSettingKey, publish);
    }
    // Publish reads the setting again from the database, so the store above has to come first.
    if (!config.is_null()) Publish(calendarId, true);
}

void Publishing::Publish(const std::string& calendarId, bool force) {
    std::lock_guard lock(lock_);
    json publish = ReadSetting();
    if (publish.empty()) return;

    bool changed = false;
    for (auto it = publish.begin(); it != publish.end();) {
        const std::string key = it.key();
        // Entries of deleted calendars go on every pass, whichever calendar
        // it is for.
        const std::optional<Calendar> calendar = db_.GetCalendar(key);
        if (!calendar) {
            it = publish.erase(it);
            changed = true;
            continue;
        }
        json& entry = *it;
        // Stepping here lets each continue below go straight to the next entry; the reference to
        // the current one stays valid.
        ++it;
        if (!calendarId.empty() && calendarId != key) continue;

        const std::string mode = EntryMode(entry);
        const std::string path = JsonStringOr(entry, "path", "");
        // Taken before the text is made: an event changed in between leaves an older signature
        // stored, so the next pass writes again. The reverse order could miss that change.
        const std::string sig = Signature(key, mode, calendar->name);
        if (path.empty() || (!force && JsonStringOr(entry, "sig", "") == sig)) continue;

        std::string error;
        try {
            const std::string text = events_.PublishCalendarIcs(key, mode);
            if (!platform::ReplaceFileAtomically(path, text, kPublishTempSuffix))
                error = TrFormat("err.publishWrite", "Cannot write {path}", {{"path", path}});
        } catch (const std::exception& failure) {
            error = failure.what();
            // An empty text would read as success.
            if (error.empty()) error = TrFormat("err.publishWrite", "Cannot write {path}", {{"path", path}});
        }
        // An empty signature makes the next pass retry a failed write even if the calendar has not
        // changed.
        entry["sig"] = error.empty() ? sig : "";
        entry["at"] = Now();
        entry["error"] = error;
        changed = true;
    }
    // If the loop throws, this store is skipped and the outcomes of files already written are not
    // recorded.
    if (changed) db_.SetSetting(kSettingKey, publish);
}

void Publishing::RunJob(const PublishJob& job) noexcept {
    try {
        SetPublishConfig(job.calendarId, json{{"path", job.path}, {"mode", job.mode}});
    } catch (...) {
        // The dialog has long answered; the next pick or set tries again.
    }
}

PublishWorker::~PublishWorker() { Join(); }

void PublishWorker::Post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (closing_) {
        // The mutex is not recursive, so a job that itself calls Post would deadlock if run under
        // it.
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(std::move(job));
    // Tested under mutex_, so two first calls cannot both start a thread.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (...) {
            // The lock is still held, so the last element is the job just added.
            jobs_.pop_back();
            throw;
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void PublishWorker::Join() {
    // A second caller waits here until the first has joined, then finds nothing joinable. Loop
    // needs mutex_ to drain the queue, so that one cannot be held across the join.
    std::lock_guard joining(joinMutex_);
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    // No Post starts the thread once closing_ is set.
    if (thread_.joinable()) thread_.join();
}

void PublishWorker::Loop() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // An empty queue after the wait means closing_ is set; jobs still queued are run
            // before the thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // One job's failure must not end the worker.
        }
    }
}

}  // namespace qv
