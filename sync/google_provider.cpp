// sync/google_provider.cpp - GoogleProvider: the calendar list, uploads and
// the incremental download of events.
#include "sync/google_provider.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "calendar/ics_writer.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/calendar_palette.h"
#include "sync/google_event_mapping.h"
#include "sync/http_error.h"
#include "sync/http_json.h"
#include "sync/oauth_config.h"
#include "sync/oauth_token.h"

namespace qv {
namespace {

using nlohmann::json;

// Brings one account's calendars and events in line with the server. Sync obtains the token that
// Send puts on requests, refreshes the calendar list, then for each calendar uploads before it
// downloads. The database carries the state between the steps: dirty marks rows still to upload,
// which the download leaves alone, extra holds marks about an upload under way, and a calendar's
// syncToken says where the next listing resumes. A failed request mostly ends the pass with an
// exception; rows saved up to then stay, and dirty ones are tried again.
constexpr int64_t kFullListingSpan = 34560000;  // 400 days back
// Pages and restarts after a 410 both count, so a server that keeps handing out page tokens cannot
// hold the loop forever.
constexpr int kMaxListingRounds = 200;

std::atomic<int> requestTimeoutMs{0};

bool IsGone(int status) { return status == 404 || status == 410; }

std::string SaveOperation(const Event& event) {
    return TrFormat("op.googleSave", "Saving Google event ({title})", {{"title", event.title}});
}

// What the user sees of an event, and whether it is still there: a row that
// differs from the uploaded copy was edited while the request ran.
bool SameLocalContent(const Event& a, const Event& b) {
    json ja = EventToJson(a), jb = EventToJson(b);
    ja.erase("updated");
    jb.erase("updated");
    return ja == jb && a.deleted == b.deleted && a.cancelled == b.cancelled;
}

// The marks describe one upload: left in place, rsvpPending would turn the next edit by a guest
// into an attendee-only PATCH, and notify would decide again about mail to the guests.
void ForgetUploadMarks(Event& event) {
    if (!event.extra.is_object()) event.extra = json::object();
    event.extra.erase("rsvpPending");
    event.extra.erase("notify");
    event.extra.erase("createSent");
}

// Stores the server's answer to an upload. When the row changed meanwhile it
// keeps its change (and stays dirty) and takes only the server's ids.
void StoreUploaded(Db& db, const Event& sent, const json& reply) {
    Db::Transaction tx(db);
    std::optional<Event> fresh = db.GetEvent(sent.id);
    // Deleted while the request ran: do not bring it back.
    if (!fresh) return;
    Event stored = SameLocalContent(*fresh, sent) ? sent : *fresh;
    if (reply.is_object()) {
        stored.remoteId = reply.value("id", stored.remoteId);
        stored.etag = reply.value("etag", stored.etag);
        stored.uid = reply.value("iCalUID", stored.uid);
    }
    if (SameLocalContent(*fresh, sent)) {
        stored.dirty = false;
        ForgetUploadMarks(stored);
    } else if (stored.extra.is_object()) {
        // rsvpPending and notify stay for the upload that has to follow.
        stored.extra.erase("createSent");
    }
    db.SaveEvent(stored);
    tx.Commit();
}

// The stored row an item updates, or a new one in the calendar.
Event FoundOrNew(std::optional<Event> found, const Calendar& calendar) {
    if (found) return std::move(*found);
    Event event;
    event.id = NewId();
    event.calendarId = calendar.id;
    return event;
}

}  // namespace

json ParseGoogleReply(const std::string& body) { return ParseJsonBody(body, false); }

std::string GoogleEventsUrl(const Calendar& calendar) {
    // Calendar ids can hold "#" and "@"; an unencoded "#" would cut the address off as a fragment.
    return GoogleCalendarApiBase() + "/calendars/" + UrlEncode(calendar.remoteId) + "/events";
}

std::string SendUpdatesQuery(const Event& event) {
    return std::string("sendUpdates=") + (JsonBoolOr(event.extra, "notify", true) ? "all" : "none");
}

GoogleProvider::~GoogleProvider() = default;

HttpResponse GoogleProvider::Send(const std::string& method, const std::string& url,
                                  const std::optional<json>& body) const {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.bearerToken = accessToken;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        // Invalid UTF-8 in a title or description is replaced; by default dump would throw and end
        // the pass.
        request.body = body->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (const int timeout = requestTimeoutMs.load(); timeout > 0) request.timeoutMs = timeout;
    return HttpPerform(request);
}

void GoogleProvider::Sync(Account& account) {
    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    SyncCalendarList(account);
    for (Calendar& calendar : Db::Instance().ListCalendars(account.id)) {
        PushLocalChanges(account, calendar);
        FetchEvents(account, calendar);
    }
}

void GoogleProvider::SyncCalendarList(Account& account) {
    Db& db = Db::Instance();
    const HttpResponse response = Send("GET", GoogleCalendarApiBase() + "/users/me/calendarList?maxResults=250");
    const std::string operation = Tr("op.googleCalendars", "Google calendar list");
    if (!response.IsSuccess()) ThrowHttpError(operation, response);
    const json reply = ParseGoogleReply(response.body);
    // Has to stop before the clean-up below, which would take an unreadable reply for an empty
    // list and delete the stored calendars.
    if (!reply.is_object()) ThrowHttpError(operation, response);

    std::vector<Calendar> stored = db.ListCalendars(account.id);
    std::set<std::string> seen;
    std::size_t n = 0;
    const json items = reply.value("items", json::array());
    for (const json& item : items.is_array() ? items : json::array()) {
        const std::string id = item.value("id", std::string());
        seen.insert(id);
        Calendar calendar;
        bool found = false;
        for (const Calendar& c : stored) {
            if (c.remoteId == id) {
                calendar = c;
                found = true;
                break;
            }
        }
        if (!found) {
            calendar.id = NewId();
            calendar.accountId = account.id;
            calendar.remoteId = id;
            // Colour and visibility are taken only for a new calendar, so later local choices
            // survive. n counts listed items, known ones too: the ninth has n = 8, and 8 % 8 picks
            // the first colour again.
            calendar.color = item.value("backgroundColor", std::string(kCalendarPalette[n % kCalendarPalette.size()]));
            calendar.visible = item.value("selected", true);
        }
        calendar.name = item.value("summaryOverride", item.value("summary", id));
        const std::string role = item.value("accessRole", std::string("reader"));
        // Other roles, a missing one included, make the calendar read-only, and PushLocalChanges
        // then uploads nothing from it.
        calendar.readOnly = role != "owner" && role != "writer";
        if (!calendar.extra.is_object()) calendar.extra = json::object();
        calendar.extra["owner"] = role == "owner";
        calendar.tz = item.value("timeZone", std::string());
        // ReadReminders expands these into events, so the list has to be refreshed before events
        // are read.
        calendar.extra["defaultReminders"] = item.value("defaultReminders", json::array());
        calendar.extra["primary"] = item.value("primary", false);
        if (id.find("#holiday@") != std::string::npos) calendar.type = "holiday";
        if (id.find("#contacts@") != std::string::npos) calendar.type = "birthday";
        ++n;
        db.SaveCalendar(calendar);
    }
    for (const Calendar& c : stored) {
        if (!seen.count(c.remoteId)) db.DeleteCalendar(c.id);
    }
}

// Looks for the copy an earlier create may have left on the server; null means none was found.
json GoogleProvider::FindByICalUid(const Calendar& calendar, const std::string& uid) {
    Event probe;
    probe.title = uid;
    const HttpResponse response = Send("GET", GoogleEventsUrl(calendar) + "?iCalUID=" + UrlEncode(uid));
    if (!response.IsSuccess()) ThrowHttpError(SaveOperation(probe), response);
    const json reply = ParseGoogleReply(response.body);
    if (!reply.is_object()) ThrowHttpError(SaveOperation(probe), response);
    const json items = reply.value("items", json::array());
    for (const json& item : items.is_array() ? items : json::array()) {
        // Changed occurrences carry the series' iCalUID as well, so anything with a
        // recurringEventId is passed over to find the series itself.
        if (item.is_object() && item.value("status", std::string()) != "cancelled" &&
            !item.contains("recurringEventId"))
            return item;
    }
    return nullptr;
}

void GoogleProvider::PushLocalChanges(Account& account, const Calendar& calendar) {
    Db& db = Db::Instance();
    const std::string base = GoogleEventsUrl(calendar);
    // Series go first, so a new one has its remote id before its overrides need it.
    for (const Event& listed : PartitionSeriesFirst(db.ListDirtyEvents(calendar.id))) {
        // Earlier requests in this loop take time, so the row is read again rather than uploaded
        // from the old list.
        std::optional<Event> current = db.GetEvent(listed.id);
        if (!current) continue;
        Event event = std::move(*current);
        if (!event.extra.is_object()) event.extra = json::object();
        if (calendar.readOnly) {
            // The edit is not sent; once the row is clean, a download may overwrite it.
            event.dirty = false;
            db.SaveEvent(event);
            continue;
        }
        const bool createSent = JsonBoolOr(event.extra, "createSent", false);
        HttpResponse response;
        if (!event.masterId.empty()) {
            const std::optional<Event> master = db.GetEvent(event.masterId);
            // The override stays dirty and waits for a pass in which its series has a remote id.
            if (!master || master->remoteId.empty()) continue;
            // An override without a remote id is addressed by series id and original start: "abc"
            // on 2024-03-01 at 09:00 UTC gives "abc_20240301T090000Z", an all-day one
            // "abc_20240301".
            const std::string instanceId =
                !event.remoteId.empty()
                    ? event.remoteId
                    : master->remoteId + "_" +
                          (master->allDay ? FormatIcsDate(event.originalStart) : FormatIcsUtcDateTime(event.originalStart));
            json body = EventToGoogleJson(event, false);
            if (event.cancelled) body["status"] = "cancelled";
            response = Send("PUT", base + "/" + UrlEncode(instanceId) + "?" + SendUpdatesQuery(event), body);
        } else if (event.deleted) {
            std::string remoteId = event.remoteId;
            // The create may have reached the server although no id came back; without the lookup
            // its copy would outlive the local event.
            if (remoteId.empty() && createSent) {
                const json copy = FindByICalUid(calendar, event.uid);
                if (copy.is_object()) remoteId = copy.value("id", std::string());
            }
            if (!remoteId.empty()) {
                response = Send("DELETE", base + "/" + UrlEncode(remoteId) + "?" + SendUpdatesQuery(event));
                // 404 and 410 mean the event is already gone, which is the goal; other failures
                // throw before the row is deleted, so the deletion is tried again.
                if (!response.IsSuccess() && !IsGone(response.status))
                    ThrowHttpError(Tr("op.googleDelete", "Deleting Google event"), response);
            }
            db.DeleteEvent(event.id);
            continue;
        } else if (!event.remoteId.empty()) {
            const std::string url = base + "/" + UrlEncode(event.remoteId);
            // A guest's answer goes up as attendees alone, leaving the organizer's other fields as
            // they are; the organizer sends the whole event.
            if (JsonBoolOr(event.extra, "rsvpPending", false) && ToLower(event.organizer) != ToLower(account.email)) {
                json attendees = json::array();
                for (const Attendee& a : event.attendees)
                    attendees.push_back({{"email", a.email}, {"responseStatus", a.response}});
                response = Send("PATCH", url + "?sendUpdates=all", json{{"attendees", attendees}});
            } else {
                response = Send("PUT", url + "?" + SendUpdatesQuery(event), EventToGoogleJson(event, true));
            }
        } else {
            json body = EventToGoogleJson(event, true);
            body["iCalUID"] = event.uid;
            json copy;
            if (createSent) {
                copy = FindByICalUid(calendar, event.uid);
            } else {
                // Saved before the POST: if the answer is lost, the next pass finds the mark and
                // searches by uid instead of creating a second event.
                event.extra["createSent"] = true;
                db.SaveEvent(event);
            }
            if (copy.is_object() && !copy.value("id", std::string()).empty()) {
                response = Send("PUT", base + "/" + UrlEncode(copy.value("id", std::string())) + "?" +
                                           SendUpdatesQuery(event), body);
            } else {
                const std::string url = base + "?" + SendUpdatesQuery(event);
                response = Send("POST", url, body);
                // The uid is already taken on the server. Without it the service assigns a new
                // one, which StoreUploaded puts into the row.
                if (response.status == 409) {
                    body.erase("iCalUID");
                    response = Send("POST", url, body);
                }
            }
        }
        if (!response.IsSuccess()) ThrowHttpError(SaveOperation(event), response);
        StoreUploaded(db, event, ParseGoogleReply(response.body));
    }
}

void GoogleProvider::FetchEvents(Account& account, Calendar& calendar) {
    Db& db = Db::Instance();
    // Fixed once, because timeMin has to be the same for the pages of one listing.
    const int64_t now = StoreNow();
    const std::string operation = Tr("op.googleFetch", "Fetching Google events");
    bool full = calendar.syncToken.empty();
    std::string pageToken, newToken;
    std::vector<json> deferred;
    for (int round = 0; round < kMaxListingRounds; ++round) {
        std::string url = GoogleEventsUrl(calendar) + "?maxResults=1000&showDeleted=true";
        // The service does not accept timeMin together with a sync token, so a request carries one
        // or the other.
        url += full ? "&timeMin=" + UrlEncode(FormatUtcDateTime(now - kFullListingSpan))
                    : "&syncToken=" + UrlEncode(calendar.syncToken);
        if (!pageToken.empty()) url += "&pageToken=" + UrlEncode(pageToken);
        const HttpResponse response = Send("GET", url);
        // The sync token has expired. The cleared token is saved before the clean rows are
        // deleted, so a pass that breaks off here starts with a full listing next time.
        if (response.status == 410) {
            calendar.syncToken.clear();
            db.SaveCalendar(calendar);
            db.DeleteCleanEvents(calendar.id);
            pageToken.clear();
            newToken.clear();
            // Overrides of the invalidated listing would land on the new masters.
            deferred.clear();
            full = true;
            continue;
        }
        // Ends this calendar only and leaves its token as stored; Sync goes on with the next one.
        if (response.status == 403 || response.status == 404) return;
        if (!response.IsSuccess()) ThrowHttpError(operation, response);
        const json reply = ParseGoogleReply(response.body);
        if (!reply.is_object()) ThrowHttpError(operation, response);

        Db::Transaction tx(db);
        const json items = reply.value("items", json::array());
        for (const json& item : items.is_array() ? items : json::array()) {
            if (item.is_object() && item.contains("recurringEventId")) {
                // The series may come on a later page, so overrides wait until the listing is
                // read.
                deferred.push_back(item);
            } else {
                ApplyEvent(account, calendar, item);
            }
        }
        pageToken = reply.value("nextPageToken", std::string());
        newToken = reply.value("nextSyncToken", newToken);
        tx.Commit();
        if (pageToken.empty()) break;
    }
    {
        Db::Transaction tx(db);
        for (const json& item : deferred) ApplyInstance(account, calendar, item);
        tx.Commit();
    }
    if (!newToken.empty()) {
        // Stored last: after a failure before this point the old token lists the same changes
        // again.
        calendar.syncToken = newToken;
        db.SaveCalendar(calendar);
    }
}

void GoogleProvider::ApplyEvent(Account& account, const Calendar& calendar, const json& item) {
    Db& db = Db::Instance();
    const std::string remoteId = item.value("id", std::string());
    std::optional<Event> found = db.FindEventByRemoteId(calendar.id, remoteId);
    if (item.value("status", std::string()) == "cancelled") {
        if (found && !found->dirty) db.DeleteEvent(found->id);
        return;
    }
    // Local edits go up before the server's version may replace the row.
    if (found && found->dirty) return;
    if (!found) {
        // Our own create whose answer was lost: the next upload adopts this copy.
        const std::string uid = item.value("iCalUID", std::string());
        if (!uid.empty()) {
            const std::optional<Event> pending = db.FindMasterByUid(calendar.id, uid);
            if (pending && pending->remoteId.empty() && pending->dirty &&
                JsonBoolOr(pending->extra, "createSent", false))
                return;
        }
    }
    Event event = FoundOrNew(std::move(found), calendar);
    GoogleJsonToEvent(item, event, calendar, account.email);
    db.SaveEvent(event);
}

void GoogleProvider::ApplyInstance(Account& account, const Calendar& calendar, const json& item) {
    Db& db = Db::Instance();
    std::optional<Event> master = db.FindEventByRemoteId(calendar.id, item.value("recurringEventId", std::string()));
    if (!master) return;
    bool allDay = false;
    // The original start identifies the occurrence even after a move: a 10:00 meeting shifted to
    // 14:00 is still found under 10:00.
    const int64_t occurrence = ParseGoogleTime(item.value("originalStartTime", json::object()), allDay);
    std::optional<Event> found = db.FindException(master->id, occurrence);
    if (found && found->dirty) return;
    if (item.value("status", std::string()) == "cancelled") {
        if (found) db.DeleteEvent(found->id);
        // The exclusion date keeps the series from showing the occurrence; the search avoids a
        // duplicate when the same item is listed again.
        if (!master->dirty &&
            std::find(master->exdates.begin(), master->exdates.end(), occurrence) == master->exdates.end()) {
            master->exdates.push_back(occurrence);
            db.SaveEvent(*master);
        }
        return;
    }
    Event event = FoundOrNew(std::move(found), calendar);
    GoogleJsonToEvent(item, event, calendar, account.email);
    // Done after GoogleJsonToEvent, which fills rrule and leaves masterId and originalStart alone;
    // an override repeats through its series, not by itself.
    event.rrule.clear();
    event.masterId = master->id;
    event.originalStart = occurrence;
    db.SaveEvent(event);
}

namespace testing {
// Applies to every provider in the process; 0 or less brings the default back.
void SetGoogleRequestTimeout(int timeoutMs) { requestTimeoutMs.store(timeoutMs); }
}  // namespace testing

}  // namespace qv
