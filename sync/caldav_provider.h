// sync/caldav_provider.h - CalDavProvider: keeps the calendars of a CalDAV
// account in step in both directions: the calendar list on the home, the
// upload of local changes (one resource per series) and the download of the
// events of the last 400 days and on when the collection's ctag changed.
// Runs on the sync thread; throws RpcFailure on failure.
#pragma once

#include <string>

#include "foundation/db.h"
#include "sync/provider.h"

namespace qv {

class CalDavProvider final : public IProvider {
public:
    explicit CalDavProvider(Db& db = Db::Instance()) : db_(db) {}
    ~CalDavProvider() override;

    void Sync(Account& account) override;

private:
    Db& db_;
};

// The name of a new resource: uid with every byte that is not an ASCII letter
// or digit, "-" or "_" turned into "-", and ".ics".
std::string CalDavResourceName(const std::string& uid);

}  // namespace qv
