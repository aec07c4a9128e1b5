// sync/google_provider.h - GoogleProvider: the IProvider of "google" accounts.
// Calendar sync (google_provider.cpp) through the Google Calendar API v3,
// sharing (google_sharing.cpp) and Tasks sync (google_tasks.cpp).
//
// (1) A dirty local row is never overwritten or deleted by server data;
//     dirty is cleared only after the server accepted the upload, and a
//     tombstone stays until the server has removed the item.
// (2) A calendar's sync token is stored only after a complete listing (every
//     page and the deferred overrides), so an interrupted fetch repeats.
// (3) Every id, sync token and page token goes into a URL through UrlEncode.
// (4) A create whose answer was lost may still have reached the server: the
//     event's extra "createSent" remembers the attempt, and later passes find
//     that copy by its iCalUID instead of making a second one.
//
// One provider object serves one operation and keeps nothing but its access
// token. Runs on the calling thread; takes the Db mutex per operation and per
// page, never across a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/records.h"
#include "sync/http_client.h"
#include "sync/provider.h"

namespace qv {

class GoogleProvider : public IProvider {
public:
    ~GoogleProvider() override;

    // GetValidAccessToken, the calendar list, then for each stored calendar
    // (by order, then name) its uploads and its fetch. Throws on the first
    // failure; what was stored before stays.
    void Sync(Account& account) override;
    // Task lists and tasks (google_tasks.cpp).
    void SyncTasks(Account& account) override;
    // Sharing through the calendar's ACL (google_sharing.cpp).
    nlohmann::json ListSharing(Account& account, const Calendar& calendar) override;
    void AddSharing(Account& account, const Calendar& calendar, const std::string& email,
                    const std::string& role) override;
    void RemoveSharing(Account& account, const Calendar& calendar, const std::string& ruleId) override;
    void SetPublic(Account& account, const Calendar& calendar, const std::string& role) override;

    // The steps of Sync, public for the tests.
    void SyncCalendarList(Account& account);
    void PushLocalChanges(Account& account, const Calendar& calendar);
    void FetchEvents(Account& account, Calendar& calendar);
    void ApplyEvent(Account& account, const Calendar& calendar, const nlohmann::json& item);
    void ApplyInstance(Account& account, const Calendar& calendar, const nlohmann::json& item);

    // Tests drive the steps above directly with a token of their own.
    void SetAccessToken(const std::string& token) { accessToken = token; }

    // The steps of SyncTasks.
    void PushTasks(TaskList& list);
    void FetchTasks(TaskList& list);

private:
    // One request with the access token (HttpJson's headers).
    HttpResponse Send(const std::string& method, const std::string& url,
                      const std::optional<nlohmann::json>& body = std::nullopt) const;
    // The live server copy of a create that may have reached it; null when none.
    nlohmann::json FindByICalUid(const Calendar& calendar, const std::string& uid);

    std::string accessToken;
};

// GoogleCalendarApiBase() + "/calendars/" + encoded remoteId + "/events".
std::string GoogleEventsUrl(const Calendar& calendar);
// "sendUpdates=all", or "sendUpdates=none" when extra "notify" is false.
std::string SendUpdatesQuery(const Event& event);

// The one reader of the service's reply bodies: never throws; a text that
// does not parse (or nests too deep) gives a discarded value.
nlohmann::json ParseGoogleReply(const std::string& body);

namespace testing {
// Time-out of every Google request in ms; 0 restores the client's default.
void SetGoogleRequestTimeout(int timeoutMs);
}  // namespace testing

}  // namespace qv
