// sync/microsoft_provider.cpp - the Outlook calendar pass.
#include "sync/microsoft_provider.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "calendar/expand.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/id.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/graph_event.h"
#include "sync/http_error.h"
#include "sync/http_json.h"
#include "sync/oauth.h"

namespace qv {
namespace {

using nlohmann::json;

// Brings one account's Outlook calendars and the local store into step through Graph. Sync obtains
// the token and the Prefer header that the other methods read from the object, refreshes the
// calendar list, then uploads and downloads calendar by calendar. The dirty flag links the two
// halves: PushEvents clears it only once a change is settled, and FetchEvents leaves dirty rows
// alone. Series take a second step, in which the service's instances are compared with what the
// local rule produces. Most failures throw and end the pass, leaving unfinished rows dirty for the
// next one.
constexpr const char* kPalette[8] = {"#4F7CF7", "#E85D75", "#2DB37A", "#F5A623",
                                     "#8E6CEF", "#16A9C9", "#E26A2C", "#7A8B99"};
constexpr int kMaxEventPages = 100;
constexpr int kMaxInstancePages = 20;
constexpr int64_t kWindowBack = 5184000;     // 60 days
constexpr int64_t kWindowAhead = 34560000;   // 400 days

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string FetchOperation() { return Tr("op.outlookFetch", "Fetching Outlook events"); }

// A transport failure (no answer at all) ends the pass as what it is: the
// client has already marked a network failure for the scheduler.
void ThrowIfNoAnswer(const std::string& operation, const HttpResponse& response) {
    if (response.status == 0) ThrowHttpError(operation, response);
}

// The instant an instances item stands for; all-day occurrences count by the
// local date of their original start, as the rule expansion stores them.
int64_t OriginalStartOf(const json& item, bool allDay) {
    // A missing or unreadable originalStart counts as instant 0.
    const std::optional<int64_t> parsed = ParseDateTime(item.value("originalStart", std::string()));
    const int64_t s = parsed ? *parsed : 0;
    // Moves the instant to local time, cuts it to a whole day and writes that date as a UTC
    // midnight. In a zone nine hours ahead, 54000 becomes local 86400, which is day 1, so the
    // result is 86400. The value must have the same form as Event::originalStart, because callers
    // compare the two for equality.
    return allDay ? FloorDays(UtcToLocal("", s)) * 86400 : s;
}

// The type is tested before get<bool>(), so a missing or differently typed flag reads as false
// instead of throwing.
bool RsvpPending(const Event& event) {
    if (!event.extra.is_object()) return false;
    auto it = event.extra.find("rsvpPending");
    return it != event.extra.end() && it->is_boolean() && it->get<bool>();
}

void EraseExtra(Event& event, const char* key) {
    if (event.extra.is_object()) event.extra.erase(key);
}

// Exclusions already dealt with on the service. A missing or malformed list comes back empty,
// which makes PushEvents look up every exclusion again.
std::vector<int64_t> PushedExdates(const Event& event) {
    std::vector<int64_t> pushed;
    if (!event.extra.is_object()) return pushed;
    auto it = event.extra.find("pushedExdates");
    if (it == event.extra.end() || !it->is_array()) return pushed;
    for (const json& value : *it) {
        if (value.is_number_integer()) pushed.push_back(value.get<int64_t>());
    }
    return pushed;
}

void SetExtra(Event& event, const char* key, json value) {
    // Indexing a JSON array or scalar by key throws, so anything that is not an object is
    // replaced, and its old content is lost.
    if (!event.extra.is_object()) event.extra = json::object();
    event.extra[key] = std::move(value);
}

struct Origin {
    std::string scheme, host, port;
};

std::optional<Origin> ParseOrigin(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Origin origin;
    origin.scheme = ToLower(url.substr(0, colon));
    const std::size_t begin = colon + 3;
    // The authority ends at the first slash, question mark or hash, so a colon or "@" later in the
    // path or query plays no part in the host or port.
    const std::size_t end = url.find_first_of("/?#", begin);
    const std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    for (char c : authority) {
        // Text before an "@" is user information and the real host follows it, so splitting at the
        // first colon would name the wrong host. The address is refused rather than interpreted.
        if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    }
    std::size_t portColon = std::string::npos;
    // An IPv6 literal contains colons itself, so its port is looked for only after the closing
    // bracket. In "[::1]:8443" the bracket closes at index 4, the port colon is at 5, and the host
    // keeps its brackets.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        origin.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            portColon = close + 1;
        }
    } else {
        portColon = authority.find(':');
        origin.host = authority.substr(0, portColon);
    }
    if (origin.host.empty()) return std::nullopt;
    origin.host = ToLower(origin.host);
    origin.port = portColon == std::string::npos ? std::string() : authority.substr(portColon + 1);
    // Filling in the default port makes an address with ":443" equal to one without it under
    // https. Other schemes keep an empty port.
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : origin.scheme == "http" ? "80" : "";
    return origin;
}

}  // namespace

// Wraps the link in a made-up HttpResponse, so a refused link is raised through ThrowHttpError
// like the failures of real requests.
void ThrowForeignLink(const std::string& operation, const std::string& link) {
    HttpResponse refused;
    refused.error = "invalid url: " + link;
    ThrowHttpError(operation, refused);
}

// Sync builds this once per pass. It goes with the event listings and with creates and updates of
// events that have no master, but not with the calendar list or FindInstanceId.
std::string GraphPreferHeaderValue() {
    return "outlook.timezone=\"" + IanaToWindows(LocalTimeZoneId()) + "\", outlook.body-content-type=\"text\"";
}

// Two addresses that both fail to parse are not the same origin; each must yield an Origin before
// the parts are compared.
bool IsSameOrigin(const std::string& url, const std::string& base) {
    const std::optional<Origin> a = ParseOrigin(url), b = ParseOrigin(base);
    return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

MicrosoftProvider::~MicrosoftProvider() = default;

void MicrosoftProvider::Sync(Account& account) {
    // Needed before any request, since the methods below send accessToken as it stands and never
    // renew it.
    accessToken = GetValidAccessToken(account, MicrosoftOAuthConfig());
    extraHeaders = {{"Prefer", GraphPreferHeaderValue()}};
    // Must precede the loop, which reads the calendars back from the store: new ones are then
    // included, and those gone from the service are no longer visited.
    SyncCalendarList(account);
    // Uploads first, so the download sees the service after the local changes.
    for (const Calendar& calendar : Db::Instance().ListCalendars(account.id)) {
        PushEvents(account, calendar);
        FetchEvents(account, calendar);
    }
}

void MicrosoftProvider::SyncCalendarList(Account& account) {
    Db& db = Db::Instance();
    const HttpResponse response = HttpJson("GET", GraphApiBase() + "/me/calendars?$top=100", accessToken);
    if (!response.IsSuccess()) ThrowHttpError(Tr("op.outlookCalendars", "Outlook calendar list"), response);
    // Strict parsing throws on a malformed reply before the deletions at the end, so a broken body
    // cannot be taken for an empty calendar list.
    const json reply = ParseJsonBody(response.body, true);

    const std::vector<Calendar> existing = db.ListCalendars(account.id);
    std::set<std::string> seen;
    int32_t n = 0;
    for (const json& item : reply.value("value", json::array())) {
        const std::string id = item.value("id", std::string());
        seen.insert(id);
        auto found = std::find_if(existing.begin(), existing.end(),
                                  [&](const Calendar& c) { return c.remoteId == id; });
        Calendar calendar;
        if (found != existing.end()) {
            // Starting from the stored row keeps its local id and color; the fields assigned after
            // this block follow the service on every pass.
            calendar = *found;
        } else {
            calendar.id = NewId();
            calendar.accountId = account.id;
            calendar.remoteId = id;
            const std::string hex = item.value("hexColor", std::string());
            // Only a seven-character value, the length of "#RRGGBB", is taken. Otherwise the
            // position in the reply picks from the palette: the first calendar (n = 0) gets entry
            // 2, and the seventh (n = 6) wraps round to entry 0.
            calendar.color = hex.size() == 7 ? hex : kPalette[(n + 2) % 8];
        }
        calendar.name = item.value("name", std::string("Calendar"));
        calendar.readOnly = !item.value("canEdit", true);
        if (!calendar.extra.is_object()) calendar.extra = json::object();
        calendar.extra["owner"] = item.value("canShare", false);
        const std::string lower = ToLower(calendar.name);
        if (lower.find("birthday") != std::string::npos || lower.find("생일") != std::string::npos) {
            calendar.type = "birthday";
        }
        if (lower.find("holiday") != std::string::npos || lower.find("공휴일") != std::string::npos) {
            calendar.type = "holiday";
        }
        // -1 sorts the default calendar ahead of the others, which keep their position in the
        // reply. n still advances past it, so a default calendar in second place gives the orders
        // 0, -1, 2.
        calendar.order = item.value("isDefaultCalendar", false) ? -1 : n;
        db.SaveCalendar(calendar);
        ++n;
    }
    for (const Calendar& calendar : existing) {
        // Runs after the whole reply has been handled, when seen holds the id of each calendar it
        // listed.
        if (!seen.count(calendar.remoteId)) db.DeleteCalendar(calendar.id);
    }
}

// Uploads the calendar's dirty events one at a time. Each branch either finishes the event itself
// and continues, or leaves a response for the shared code after it, which checks the status,
// stores the returned ids, pushes exclusions and clears dirty. A throw leaves this event and those
// after it for the next pass.
void MicrosoftProvider::PushEvents(Account& account, const Calendar& calendar) {
    Db& db = Db::Instance();
    std::vector<Event> list = db.ListDirtyEvents(calendar.id);
    // Series masters reach the service before their occurrences.
    std::stable_partition(list.begin(), list.end(), [](const Event& e) { return e.masterId.empty(); });
    const std::string base = GraphApiBase();

    for (const Event& listed : list) {
        // An upload earlier in this pass may have changed the row (a master's remoteId).
        std::optional<Event> current = db.GetEvent(listed.id);
        if (!current) continue;
        Event v = std::move(*current);

        if (calendar.readOnly) {
            // A change to a read-only calendar is not sent. Clearing dirty lets the next download
            // overwrite it with the service's version.
            v.dirty = false;
            db.SaveEvent(v);
            continue;
        }

        const bool isOverride = !v.masterId.empty();
        HttpResponse response;
        if (isOverride) {
            const std::optional<Event> master = db.GetEvent(v.masterId);
            // An occurrence can be addressed only through a series the service knows. The row
            // stays dirty, so a later pass tries again.
            if (!master || master->remoteId.empty()) continue;  // waits for its master
            // An override that has not been uploaded before has no id of its own, so the instance
            // is found by the start the rule gave it, not by the start it may have been moved to.
            std::string instanceId = v.remoteId.empty() ? FindInstanceId(*master, v.originalStart) : v.remoteId;
            if (instanceId.empty()) {  // the service has no such occurrence
                v.dirty = false;
                db.SaveEvent(v);
                continue;
            }
            response = HttpJson("PATCH", base + "/me/events/" + UrlEncode(instanceId), accessToken,
                                ToGraphEvent(v, false));
        } else if (!v.deleted) {
            // Answering an invitation is a separate Graph action, used only when the account is
            // not the organizer. This path sends the answer alone and skips the ordinary update.
            if (RsvpPending(v) && !v.remoteId.empty() && ToLower(account.email) != ToLower(v.organizer)) {
                const char* action = v.rsvp == "accepted"   ? "accept"
                                     : v.rsvp == "declined" ? "decline"
                                                            : "tentativelyAccept";
                const HttpResponse answer =
                    HttpJson("POST", base + "/me/events/" + UrlEncode(v.remoteId) + "/" + action, accessToken,
                             json{{"sendResponse", true}});
                if (!answer.IsSuccess()) ThrowHttpError(Tr("op.outlookRespond", "Outlook response"), answer);
                v.dirty = false;
                EraseExtra(v, "rsvpPending");
                db.SaveEvent(v);
                continue;
            }
            if (!v.remoteId.empty()) {
                response = HttpJson("PATCH", base + "/me/events/" + UrlEncode(v.remoteId), accessToken,
                                    ToGraphEvent(v, true), extraHeaders);
            } else {
                // The service answers a repeated create with the same
                // transactionId by the event it made the first time, so a
                // create whose reply was lost is not made twice when a later
                // pass retries; the retry then updates that event, which may
                // predate a local edit.
                const bool retry = v.extra.is_object() && v.extra.value("createSent", false);
                if (!retry) {
                    SetExtra(v, "createSent", true);
                    // Saved before the request goes out: if the reply is lost, the stored mark
                    // tells the next pass that the event may already exist.
                    db.SaveEvent(v);
                }
                json body = ToGraphEvent(v, true);
                // The local id stays the same across passes, so a retry repeats the transactionId
                // of the first attempt.
                body["transactionId"] = v.id;
                response = HttpJson("POST", base + "/me/calendars/" + UrlEncode(calendar.remoteId) + "/events",
                                    accessToken, body, extraHeaders);
                // On a first attempt made is a null value, which is no object, so the follow-up
                // update is skipped and the create's own reply is read further down.
                const json made = retry && response.IsSuccess() ? ParseJsonBody(response.body, false) : json();
                if (made.is_object() && !made.value("id", std::string()).empty()) {
                    v.remoteId = made.value("id", std::string());
                    v.uid = made.value("iCalUId", v.uid);
                    response = HttpJson("PATCH", base + "/me/events/" + UrlEncode(v.remoteId), accessToken,
                                        ToGraphEvent(v, true), extraHeaders);
                }
            }
        } else {
            // An event without a remoteId never got an id from the service, so only the local row
            // is removed.
            if (!v.remoteId.empty()) {
                const HttpResponse removed = HttpJson("DELETE", base + "/me/events/" + UrlEncode(v.remoteId), accessToken);
                // 404 means the event is already gone, which is the result wanted. Any other
                // failure throws before the local row is deleted, so the deletion is tried again.
                if (!removed.IsSuccess() && removed.status != 404) {
                    ThrowHttpError(Tr("op.outlookDelete", "Deleting Outlook event"), removed);
                }
            }
            db.DeleteEvent(v.id);
            continue;
        }

        if (!response.IsSuccess()) {
            ThrowHttpError(TrFormat("op.outlookSave", "Saving Outlook event ({title})", {{"title", v.title}}),
                           response);
        }
        const json reply = ParseJsonBody(response.body, false);
        if (reply.is_object()) {
            // Falls back to the present id, so a reply without one does not erase it. The
            // exclusion step below needs remoteId to find instances.
            v.remoteId = reply.value("id", v.remoteId);
            if (!isOverride) v.uid = reply.value("iCalUId", v.uid);
        }

        if (!isOverride && !v.rrule.empty()) {
            // Kept at once, still dirty: should an exclusion below fail, the
            // next pass updates this event instead of creating it again.
            if (!v.exdates.empty()) db.SaveEvent(v);
            std::vector<int64_t> pushed = PushedExdates(v);
            for (int64_t x : v.exdates) {
                // Skips exclusions settled earlier. With exdates {100, 200} and pushed {100}, only
                // 200 is looked up and deleted.
                if (std::find(pushed.begin(), pushed.end(), x) != pushed.end()) continue;
                const std::string instanceId = FindInstanceId(v, x);
                if (!instanceId.empty()) {
                    // Any answer counts; no answer ends the pass with x not yet pushed.
                    ThrowIfNoAnswer(Tr("op.outlookDelete", "Deleting Outlook event"),
                                    HttpJson("DELETE", base + "/me/events/" + UrlEncode(instanceId), accessToken));
                }
                // Recorded even when the service lists no such instance, since nothing is left to
                // delete. Saving after each one lets an interrupted pass resume at the next
                // exclusion.
                pushed.push_back(x);
                SetExtra(v, "pushedExdates", pushed);
                db.SaveEvent(v);
            }
            SetExtra(v, "pushedExdates", pushed);
        }
        // Cleared only after the event and its exclusions are done; any throw above leaves the
        // stored row dirty.
        v.dirty = false;
        EraseExtra(v, "rsvpPending");
        EraseExtra(v, "createSent");
        db.SaveEvent(v);
    }
}

// Downloads in three steps: store the listed events page by page, delete local events the listing
// no longer has, then reconcile each series with its instances. The steps share seen and masters,
// so their order matters.
void MicrosoftProvider::FetchEvents(Account& account, const Calendar& calendar) {
    Db& db = Db::Instance();
    const std::string base = GraphApiBase();
    std::string address = base + "/me/calendars/" + UrlEncode(calendar.remoteId) + "/events?$top=200";
    std::set<std::string> seen;
    std::vector<Event> masters;

    for (int page = 0; page < kMaxEventPages && !address.empty(); ++page) {
        // Tested before each request because the address may come from the previous reply and the
        // request carries the bearer token.
        if (!IsSameOrigin(address, base)) ThrowForeignLink(FetchOperation(), address);
        const HttpResponse response = HttpJson("GET", address, accessToken, std::nullopt, extraHeaders);
        if (!response.IsSuccess()) ThrowHttpError(FetchOperation(), response);
        const json reply = ParseJsonBody(response.body, true);
        // Opened after the page has arrived and been parsed, so no transaction stays open while
        // waiting for the network.
        Db::Transaction transaction(db);
        for (const json& item : reply.value("value", json::array())) {
            const std::string id = item.value("id", std::string());
            // Recorded before the dirty check, so that skipped events count as listed too.
            seen.insert(id);
            std::optional<Event> existing = db.FindEventByRemoteId(calendar.id, id);
            if (existing && existing->dirty) continue;  // the local change waits for the next upload
            Event event;
            if (existing) {
                event = std::move(*existing);
            } else {
                event.id = NewId();
                event.calendarId = calendar.id;
            }
            FromGraphEvent(item, event, account.email);
            db.SaveEvent(event);
            // Reached only by masters just stored. A dirty master was skipped above, so its series
            // is not reconciled in this pass.
            if (item.value("type", std::string()) == "seriesMaster") masters.push_back(event);
        }
        address = reply.value("@odata.nextLink", std::string());
        transaction.Commit();
    }

    {
        Db::Transaction transaction(db);
        for (const Event& event : db.ListEventsOfCalendar(calendar.id, true)) {
            // Overrides are left to the series step below. Dirty rows still hold an unsent change,
            // and rows without a remoteId could not have appeared in the listing.
            if (event.masterId.empty() && !event.dirty && !event.remoteId.empty() && !seen.count(event.remoteId)) {
                db.DeleteEvent(event.id);
            }
        }
        transaction.Commit();
    }

    const int64_t now = NowSeconds();
    const int64_t from = now - kWindowBack, to = now + kWindowAhead;
    const std::string window = "startDateTime=" + UrlEncode(FormatUtcDateTime(from)) +
                               "&endDateTime=" + UrlEncode(FormatUtcDateTime(to));
    for (const Event& m : masters) {
        std::set<int64_t> starts;
        std::set<std::string> overrideIds;
        address = base + "/me/events/" + UrlEncode(m.remoteId) + "/instances?" + window + "&$top=500";
        // Cleared when a page cannot be fetched. Unlike in the event listing above, such a failure
        // skips this one series and does not end the pass.
        bool complete = true;
        for (int page = 0; page < kMaxInstancePages && !address.empty(); ++page) {
            // A page that is refused or never arrives leaves the listing
            // partial; reconciling on it would turn the unlisted occurrences
            // into exclusions, so this series waits for a complete listing.
            if (!IsSameOrigin(address, base)) {
                complete = false;
                break;
            }
            const HttpResponse response = HttpJson("GET", address, accessToken, std::nullopt, extraHeaders);
            if (!response.IsSuccess()) {
                complete = false;
                break;
            }
            const json reply = ParseJsonBody(response.body, true);
            for (const json& item : reply.value("value", json::array())) {
                const int64_t s = OriginalStartOf(item, m.allDay);
                // Added before the type and dirty checks, because a changed occurrence still
                // exists and must not be mistaken for an excluded one.
                starts.insert(s);
                if (item.value("type", std::string()) != "exception") continue;
                std::optional<Event> found = db.FindException(m.id, s);
                if (found && found->dirty) continue;
                Event o;
                if (found) {
                    o = std::move(*found);
                } else {
                    o.id = NewId();
                    o.calendarId = calendar.id;
                }
                FromGraphEvent(item, o, account.email);
                // An override stands for a single occurrence. It is tied to the series by masterId
                // and to its place in the rule by originalStart, the pair that FindException looks
                // up.
                o.rrule.clear();
                o.masterId = m.id;
                o.originalStart = s;
                db.SaveEvent(o);
                overrideIds.insert(o.id);
            }
            address = reply.value("@odata.nextLink", std::string());
        }
        if (!complete) continue;

        for (const Event& o : db.ListExceptions(m.id)) {
            // Removes overrides the service no longer reports as exceptions. Those outside the
            // window are kept, because the listing says nothing about them, and dirty ones still
            // await upload.
            if (!o.dirty && !overrideIds.count(o.id) && o.originalStart >= from && o.originalStart < to) {
                db.DeleteEvent(o.id);
            }
        }

        // Read again because the copy in masters dates from the event listing; a row that has
        // since vanished or become dirty is left alone.
        std::optional<Event> mm = db.GetEvent(m.id);
        if (!mm || mm->dirty) continue;
        // The window's exclusions are dropped before expanding, so the rule yields those dates
        // again and each is judged afresh. An occurrence restored on the service thus returns,
        // while exclusions outside the window stay.
        std::erase_if(mm->exdates, [&](int64_t x) { return x >= from && x < to; });
        for (const Occurrence& occurrence : ExpandEvent(*mm, {}, from, to)) {
            const int64_t s = occurrence.originalStart;
            // What the rule makes and the service does not list was deleted there.
            if (s >= from && s < to && !starts.count(s)) mm->exdates.push_back(s);
        }
        // These exclusions now match the service, so the next upload of this master need not look
        // up and delete their instances again.
        SetExtra(*mm, "pushedExdates", mm->exdates);
        db.SaveEvent(*mm);
    }
}

std::string MicrosoftProvider::FindInstanceId(const Event& master, int64_t originalStart) {
    int64_t length = master.end - master.start;
    // The search range gets at least a minute of event length, even when the master's end equals
    // or precedes its start.
    if (length <= 60) length = 60;
    const std::string url = GraphApiBase() + "/me/events/" + UrlEncode(master.remoteId) +
                            "/instances?startDateTime=" + UrlEncode(FormatUtcDateTime(originalStart - 86400)) +
                            "&endDateTime=" + UrlEncode(FormatUtcDateTime(originalStart + length + 86400)) +
                            "&$select=id,originalStart";
    const HttpResponse response = HttpJson("GET", url, accessToken);
    // No answer is not "no such occurrence": the caller would drop the change.
    ThrowIfNoAnswer(FetchOperation(), response);
    if (!response.IsSuccess()) return "";
    const json reply = ParseJsonBody(response.body, true);
    for (const json& item : reply.value("value", json::array())) {
        // The range can also contain neighbouring occurrences, so only an exact match of the
        // original start counts.
        if (OriginalStartOf(item, master.allDay) == originalStart) return item.value("id", std::string());
    }
    return "";
}

}  // namespace qv
