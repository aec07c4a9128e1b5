// sync/google_tasks.h - what the Google Tasks sync (GoogleProvider::SyncTasks,
// google_tasks.cpp) reads and sends: its interval and the task body.
//
// Between list passes (every interval minutes, or when the scheduler forces
// the account) only dirty tasks are uploaded; a pass with nothing due makes no
// request at all, not even a token refresh. Each list is listed in full once a
// day and incrementally in between, from the server's clock less 120 s.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

// The setting "tasksSyncIntervalMin" in minutes: 60 when missing or not a
// number, at least 15.
int GoogleTasksIntervalMinutes();

// {"title", "notes", "status": "completed" | "needsAction", "due": the date
// + "T00:00:00.000Z" or null}, with "id" = remoteId when withId.
nlohmann::json GoogleTaskBody(const Task& task, bool withId);

// GoogleTasksApiBase() + "/lists/" + encoded remoteId + "/tasks".
std::string GoogleTasksUrl(const TaskList& list);

}  // namespace qv
