// sync/microsoft_provider.h - MicrosoftProvider: the IProvider of "microsoft"
// accounts, Outlook calendars through Microsoft Graph (v1.0).
//
// Every pass lists every event of every calendar (no incremental listing)
// and compares it with the store; local changes go up first. Excluded
// occurrences go up as deletions of their instances and are remembered in
// the master's extra["pushedExdates"]; the instances listing over
// [now - 60 days, now + 400 days) brings overrides and service-side
// exclusions back.
//
// The bearer token is only ever sent to the Graph base's own origin: an
// "@odata.nextLink" elsewhere fails the listing. A request that got no answer
// at all (status 0) is never taken for one: it ends the pass and leaves the
// item dirty. The object lives for one operation and keeps nothing.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"
#include "sync/http_client.h"
#include "sync/provider.h"

namespace qv {

class MicrosoftProvider : public IProvider {
public:
    ~MicrosoftProvider() override;

    void Sync(Account& account) override;
    // To Do lists and tasks (sync/microsoft_tasks.cpp). Nothing at all, not
    // even a token, when the account's config has "tasksEnabled" false; an
    // account without To Do (401 or 403 on the lists) ends quietly.
    void SyncTasks(Account& account) override;
    // Calendar permissions (sync/microsoft_sharing.cpp). Making a calendar
    // public stays IProvider's refusal.
    nlohmann::json ListSharing(Account& account, const Calendar& calendar) override;
    void AddSharing(Account& account, const Calendar& calendar, const std::string& email,
                    const std::string& role) override;
    void RemoveSharing(Account& account, const Calendar& calendar, const std::string& entryId) override;

    void SyncCalendarList(Account& account);
    void PushEvents(Account& account, const Calendar& calendar);
    void FetchEvents(Account& account, const Calendar& calendar);
    // The Graph id of the master's occurrence that starts at originalStart
    // (all-day: at that UTC midnight), or "" when the service lists none or
    // answers the lookup with an error status. Throws when no answer came.
    std::string FindInstanceId(const Event& master, int64_t originalStart);
    // Uploads the list's dirty tasks, then downloads its tasks in pages; a
    // dirty task is never overwritten or removed by the download.
    void SyncTaskList(const TaskList& list);

    std::string accessToken;  // set at the start of each operation
    HttpHeaders extraHeaders;  // the Prefer header, once Sync has set it
};

// GraphApiBase() + "/me/calendars/" + the encoded remoteId + "/calendarPermissions".
std::string GraphPermissionsUrl(const Calendar& calendar);

// "freeBusyRead" -> "freeBusy"; "limitedRead", "read" -> "read"; "write" and
// every role beginning with "delegate" -> "write"; anything else -> "".
std::string FromGraphRole(const std::string& role);

// outlook.timezone="<Windows name of the system zone>", outlook.body-content-type="text"
std::string GraphPreferHeaderValue();

// True when url has the scheme, host and port of base (default ports filled
// in, scheme and host without regard to case). An address with user
// information, a backslash or a control character in its authority is never
// the same origin.
bool IsSameOrigin(const std::string& url, const std::string& base);

// Fails a listing whose next page lies on another origin, with the listing's
// operation text and "invalid url: " + link, as the client fails a bad address.
[[noreturn]] void ThrowForeignLink(const std::string& operation, const std::string& link);

}  // namespace qv
