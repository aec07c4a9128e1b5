// sync/provider.cpp - the defaults of IProvider and the provider factory.
#include "sync/provider.h"

#include <mutex>

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "sync/caldav_provider.h"
#include "sync/google_provider.h"
#include "sync/microsoft_provider.h"
#include "sync/webcal_provider.h"

namespace qv {
namespace {

// Supplies the fallback behaviour of the optional provider operations and turns a provider name
// into an object. A name must first pass the syncable check; then an installed factory decides
// alone, and the built-in classes serve only when none is set. The hook's mutex guards the factory
// between the setter and concurrent creators.
struct FactoryHook {
    std::mutex mutex;
    testing::ProviderFactory factory;
};

FactoryHook& Hook() {
    static FactoryHook* hook = new FactoryHook;  // leaked: providers may be made during exit
    return *hook;
}

// Shared by CreateProvider and IsSyncableProvider; a new service needs its name here and a branch
// in CreateProvider.
bool IsSyncableName(const std::string& name) {
    return name == "google" || name == "microsoft" || name == "caldav" || name == "webcal";
}

}  // namespace

IProvider::~IProvider() = default;

// Doing nothing lets the scheduler call this after Sync for every provider.
void IProvider::SyncTasks(Account&) {}

nlohmann::json IProvider::ListSharing(Account&, const Calendar&) { return nullptr; }

void IProvider::AddSharing(Account&, const Calendar&, const std::string&, const std::string&) {
    ThrowShareUnsupported();
}

void IProvider::RemoveSharing(Account&, const Calendar&, const std::string&) { ThrowShareUnsupported(); }

void IProvider::SetPublic(Account&, const Calendar&, const std::string&) { ThrowShareUnsupported(); }

void IProvider::ThrowShareUnsupported() {
    throw RpcFailure(Tr("err.shareUnsupported", "This calendar cannot be shared from Quorvanta"));
}

std::unique_ptr<IProvider> CreateProvider(const std::string& providerName) {
    if (!IsSyncableName(providerName)) return nullptr;
    testing::ProviderFactory factory;
    {
        std::lock_guard lock(Hook().mutex);
        // Copied under the lock but called after its release, so a factory that calls
        // SetProviderFactory cannot deadlock.
        factory = Hook().factory;
    }
    // A null result from the factory is returned as is, without falling back to the built-in
    // classes.
    if (factory) return factory(providerName);
    // The service classes are made here as they join the program.
    if (providerName == "google") return std::make_unique<GoogleProvider>();
    if (providerName == "microsoft") return std::make_unique<MicrosoftProvider>();
    if (providerName == "caldav") return std::make_unique<CalDavProvider>();
    if (providerName == "webcal") return std::make_unique<WebCalProvider>();
    return nullptr;
}

bool IsSyncableProvider(const Account& account) { return IsSyncableName(account.provider); }

namespace testing {
void SetProviderFactory(ProviderFactory factory) {
    std::lock_guard lock(Hook().mutex);
    Hook().factory = std::move(factory);
}
}  // namespace testing

}  // namespace qv
