// app/data_change.cpp - the shared services of the data methods,
// EmitDataChanged and IsCloudAccount.
#include "app/data_change.h"

#include <atomic>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/bridge.h"
#include "calendar/event_service.h"
#include "foundation/db.h"
#include "sync/sync_scheduler.h"

namespace qv {
namespace {

// Null selects the process-wide services. Atomic because bridge workers read it through
// MethodServices; the object pointed to is not owned.
std::atomic<const DataServices*> gReplacement{nullptr};

}  // namespace

// The replacement is tested first, so the process-wide instances are not asked for here while one
// is set.
const DataServices& MethodServices() {
    if (const DataServices* replacement = gReplacement.load()) return *replacement;
    static const DataServices services{Db::Instance(), EventService::Instance(), SyncScheduler::Instance(),
                                       Bridge::Instance()};
    return services;
}

void EmitDataChanged() {
    Bridge& bridge = MethodServices().bridge;
    bridge.Emit("accounts.changed", nlohmann::json::object());
    bridge.Emit("events.changed", nlohmann::json::object());
    bridge.Emit("tasks.changed", nlohmann::json::object());
}

// False for an unknown account as well as for other providers, such as "local".
bool IsCloudAccount(const std::string& accountId) {
    const std::optional<Account> account = MethodServices().db.GetAccount(accountId);
    return account && (account->provider == "google" || account->provider == "microsoft");
}

namespace testing {
// Null restores the process-wide services. The object passed must outlive its use, since only its
// address is kept.
void SetMethodServices(const DataServices* services) { gReplacement.store(services); }
}  // namespace testing

}  // namespace qv
