// sync/webcal_provider.h - WebCalProvider: downloads a subscribed iCalendar
// feed and replaces the events of the account's one read-only calendar; and
// AddWebCalAccount, which creates such a subscription. Runs on the sync
// thread; throws RpcFailure on failure.
#pragma once

#include <string>

#include "foundation/db.h"
#include "sync/provider.h"

namespace qv {

class WebCalProvider final : public IProvider {
public:
    explicit WebCalProvider(Db& db = Db::Instance()) : db_(db) {}
    ~WebCalProvider() override;

    void Sync(Account& account) override;

private:
    Db& db_;
};

// A new "webcal" account: config "url" = address as given, "intervalMin" =
// intervalMin (360 when below 1), "holiday", and "color" only when non-empty;
// order 900 for a holiday feed, else the number of accounts. Saved.
Account AddWebCalAccount(const std::string& address, const std::string& name, const std::string& color,
                         int intervalMin, bool holiday, Db& db = Db::Instance());

}  // namespace qv
