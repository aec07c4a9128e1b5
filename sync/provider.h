// sync/provider.h - IProvider: the one interface through which every outside
// calendar service is kept in step, and CreateProvider, which makes a fresh
// provider for each use (providers keep no state between operations).
//
// Every operation runs on the calling thread and may take long (network). The
// account is always the caller's own copy: a provider may change it (tokens,
// discovery results, the status "needAttention") and saves it itself with
// Db::SaveAccount whenever the change must survive. Failure is reported only by
// throwing an exception derived from std::exception, normally RpcFailure with
// the text of ThrowHttpError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"

namespace qv {

// The virtual operations are declared in slot order; keep it.
class IProvider {
public:
    virtual ~IProvider();

    // Brings the account's calendars and events in step in both directions.
    virtual void Sync(Account& account) = 0;
    // Task lists and tasks; nothing by default.
    virtual void SyncTasks(Account& account);
    // The sharing information of the calendar; null by default.
    virtual nlohmann::json ListSharing(Account& account, const Calendar& calendar);
    // These three return nothing: the caller reads the state again with
    // ListSharing. By default each throws ThrowShareUnsupported's failure.
    virtual void AddSharing(Account& account, const Calendar& calendar, const std::string& email,
                            const std::string& role);
    virtual void RemoveSharing(Account& account, const Calendar& calendar, const std::string& entryId);
    // An empty role stops public access.
    virtual void SetPublic(Account& account, const Calendar& calendar, const std::string& role);

protected:
    // RpcFailure with Tr("err.shareUnsupported", ...).
    [[noreturn]] static void ThrowShareUnsupported();
};

// A new provider for "google", "microsoft", "caldav" or "webcal" (exact,
// case-sensitive); null for any other name, "local" and "holiday" included,
// and for a service whose provider is not built into this program.
std::unique_ptr<IProvider> CreateProvider(const std::string& providerName);

// True when the account's provider is one of the four names above.
bool IsSyncableProvider(const Account& account);

namespace testing {
// Replaces the built-in providers for the four syncable names (nullptr
// restores them); other names still get none. Set it before the threads that
// use providers run.
using ProviderFactory = std::function<std::unique_ptr<IProvider>(const std::string& providerName)>;
void SetProviderFactory(ProviderFactory factory);
}  // namespace testing

}  // namespace qv
