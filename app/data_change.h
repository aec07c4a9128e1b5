// app/data_change.h - what the bridge methods that change data share: the
// services they reach, the three change events every window refreshes from
// (EmitDataChanged), and which accounts keep their tasks on a server
// (IsCloudAccount).
//
// The methods reach their services through MethodServices(): the
// process-wide ones, unless a test put its own in place. The backup
// functions always work on Db::Instance(), so a test of the backup methods
// opens that database.
//
// THREADS: any. EmitDataChanged only posts; IsCloudAccount reads one row.
#pragma once

#include <string>

namespace qv {

class Bridge;
class Db;
class EventService;
class SyncScheduler;

struct DataServices {
    Db& db;
    EventService& events;
    SyncScheduler& scheduler;
    Bridge& bridge;
};

// The services in use: the process-wide ones unless a test put others in place.
const DataServices& MethodServices();

// "accounts.changed", then "events.changed", then "tasks.changed", each {},
// to every window.
void EmitDataChanged();

// The store has an account with that id and its provider is "google" or
// "microsoft".
bool IsCloudAccount(const std::string& accountId);

namespace testing {
// Puts services in place of the process-wide ones (not owned; set before any
// method runs); nullptr restores them.
void SetMethodServices(const DataServices* services);
}  // namespace testing

}  // namespace qv
