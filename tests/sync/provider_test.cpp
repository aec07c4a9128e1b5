// The provider interface's defaults and the factory: which names get a
// provider, and the sharing operations a service does not offer.
#include "sync/provider.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/rpc_failure.h"
#include "foundation/translations.h"

namespace qv {
namespace {

// Overrides Sync alone, so SyncTasks and the sharing calls made through it run the base class's
// own versions. The count in syncs lets a test show that none of those defaults falls back on
// Sync.
class SyncOnlyProvider final : public IProvider {
public:
    void Sync(Account&) override { ++syncs; }
    int syncs = 0;
};

TEST(Provider, DefaultsDoNothingOrRefuseSharing) {
    SyncOnlyProvider provider;
    Account account;
    account.id = "a1";
    account.provider = "caldav";
    account.config = {{"url", "https://dav.example.test/"}};
    // Taken before the first call, so the comparisons at the end see a change made by any of the
    // defaults.
    const Account before = account;
    Calendar calendar;
    calendar.id = "c1";

    EXPECT_NO_THROW(provider.SyncTasks(account));
    EXPECT_TRUE(provider.ListSharing(account, calendar).is_null());

    // An empty role is refused with the same message as a real one, so turning public access off
    // is no exception.
    const struct {
        const char* name;
        std::function<void()> call;
    } kRefused[] = {
        {"AddSharing", [&] { provider.AddSharing(account, calendar, "friend@example.test", "reader"); }},
        {"RemoveSharing", [&] { provider.RemoveSharing(account, calendar, "user:friend@example.test"); }},
        {"SetPublic", [&] { provider.SetPublic(account, calendar, "reader"); }},
        {"SetPublic off", [&] { provider.SetPublic(account, calendar, ""); }},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const RpcFailure& e) {
            // This is the text used while no translation is loaded, so a table left behind by
            // another test would break the comparison.
            EXPECT_STREQ(e.what(), "This calendar cannot be shared from Quorvanta");
        }
    }
    // None of the defaults touches the account.
    EXPECT_EQ(account.config, before.config);
    EXPECT_EQ(account.status, before.status);
    EXPECT_EQ(provider.syncs, 0);
}

TEST(Provider, ShareRefusalIsTranslated) {
    SetTranslations({{"err.shareUnsupported", "공유할 수 없는 캘린더입니다"}});
    SyncOnlyProvider provider;
    Account account;
    Calendar calendar;
    try {
        provider.SetPublic(account, calendar, "reader");
        ADD_FAILURE() << "no failure";
    } catch (const RpcFailure& e) {
        EXPECT_STREQ(e.what(), "공유할 수 없는 캘린더입니다");
    }
    // The table outlives the test, and the one above expects the English text whichever of them
    // runs first.
    SetTranslations(nlohmann::json::object());
}

TEST(Provider, FactoryMakesProvidersOnlyForSyncableServices) {
    std::vector<std::string> asked;
    // Notes each name that gets as far as the factory, which tells a refusal made before it from a
    // null it returned.
    testing::SetProviderFactory([&](const std::string& name) -> std::unique_ptr<IProvider> {
        asked.push_back(name);
        return std::make_unique<SyncOnlyProvider>();
    });
    // Names must match exactly: a capital letter or a trailing space is enough to be refused.
    const struct {
        const char* name;
        bool syncable;
    } kCases[] = {
        {"google", true}, {"microsoft", true}, {"caldav", true}, {"webcal", true},
        {"local", false}, {"holiday", false},  {"Google", false}, {"CalDAV", false},
        {"", false},      {"webcal ", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("provider '") + c.name + "'");
        Account account;
        account.provider = c.name;
        EXPECT_EQ(IsSyncableProvider(account), c.syncable);
        const std::unique_ptr<IProvider> made = CreateProvider(c.name);
        EXPECT_EQ(made != nullptr, c.syncable);
    }
    // Each accepted name appears once and no refused one does: CreateProvider checks the name
    // before it asks the factory, and IsSyncableProvider asks for nothing.
    EXPECT_EQ(asked, (std::vector<std::string>{"google", "microsoft", "caldav", "webcal"}));

    // Every use gets a fresh object.
    const std::unique_ptr<IProvider> first = CreateProvider("google");
    const std::unique_ptr<IProvider> second = CreateProvider("google");
    // Both objects are still held here; had the first been freed, the second could have received
    // the same address.
    EXPECT_NE(first.get(), second.get());

    // The factory refers to the local list of names, so it must be removed before the test
    // returns.
    testing::SetProviderFactory(nullptr);
}

}  // namespace
}  // namespace qv
