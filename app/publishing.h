// app/publishing.h - published calendars: the setting "publish" that names
// them, the pass that rewrites each published file whose calendar changed
// since its last write, and the worker that stores what a save dialog chose.
//
// The setting is a JSON object from calendar id to entry: {"path" (UTF-8;
// empty: nothing is written), "mode" ("busy", anything else "full"), "sig"
// (the signature of the last good write, empty after a change or a failure;
// never given out), "at" (UTC seconds of the last attempt), "error" (empty
// after a good write, else the failure's text)}. Only this file changes it;
// "settings.set" refuses the key.
//
// THREADS: the pass runs on the reminder thread, the publish worker, bridge
// workers and, at shutdown, the user-interface thread. The controller's
// publish lock (recursive, the outermost lock) is held for every
// read-change-write of the setting and for a whole pass, file writing
// included; the database lock is only ever taken inside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/shell_interfaces.h"

namespace qv {

class Db;
class EventService;

// The sibling a published file is written to before it replaces the file.
inline constexpr const char kPublishTempSuffix[] = ".qvtmp";

// What a save dialog chose for a calendar, handed to the publish worker.
struct PublishJob {
    std::string calendarId;
    std::string path;  // UTF-8
    std::string mode;  // "full" | "busy"
};

class Publishing : public Publisher {
public:
    // Over Db::Instance(), EventService::Instance() and the controller's
    // publish lock; never destroyed.
    static Publishing& Instance();

    Publishing(Db& db, EventService& events, std::recursive_mutex& lock) : db_(db), events_(events), lock_(lock) {}

    // The clock of "at", in UTC seconds; empty = the system clock.
    std::function<int64_t()> now;

    // The calendar's entry without "sig"; null when there is none.
    nlohmann::json GetPublishConfig(const std::string& calendarId);
    // config null: the entry goes (a file already written stays). Otherwise
    // each member of config is set over the entry (a new one when missing),
    // "sig" is emptied, and after the setting is stored and the lock
    // released, the calendar is published with force.
    void SetPublishConfig(const std::string& calendarId, const nlohmann::json& config);
    // The pass, for one calendar or ("") all: entries of calendars that no
    // longer exist go whatever calendarId is; then each entry with a path is
    // written when force or when its signature changed. One file's failure
    // is recorded in its entry; database failures end the pass and are thrown.
    void Publish(const std::string& calendarId, bool force) override;

    // The calendar's row fingerprint, "|", the mode and "|" its name: any
    // change of an event, of the mode or of the name changes it.
    std::string Signature(const std::string& calendarId, const std::string& mode, const std::string& name);

    // Stores the job's path and mode (SetPublishConfig); every failure is
    // swallowed, since nobody waits for the answer.
    void RunJob(const PublishJob& job) noexcept;

private:
    // The stored setting for a read-change-write: {} when missing or not an
    // object. A failing read throws, so that a write can never follow it and
    // replace the other entries with nothing.
    nlohmann::json ReadSetting();
    int64_t Now() const;

    Db& db_;
    EventService& events_;
    std::recursive_mutex& lock_;
};

// The thread, owned by the controller, that runs publish jobs one at a time
// in the order given, so that a save dialog never waits for a pass. Started
// by the first job; Join (at shutdown, before the last pass) runs the jobs
// already given and ends it. Thread-safe.
class PublishWorker {
public:
    PublishWorker() = default;
    ~PublishWorker();  // Join
    PublishWorker(const PublishWorker&) = delete;
    PublishWorker& operator=(const PublishWorker&) = delete;

    // Queues the job; once Join has begun, runs it at once on the calling
    // thread instead. Throws std::system_error, the job dropped, when the
    // thread cannot be started.
    void Post(std::function<void()> job);
    void Join();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::thread thread_;
    std::mutex joinMutex_;  // one Join at a time
};

}  // namespace qv
