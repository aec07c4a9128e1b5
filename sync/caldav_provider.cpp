// sync/caldav_provider.cpp - CalDavProvider::Sync.
//
// A reply is applied only when it was read whole: a multistatus cut short
// would otherwise look like a shorter calendar list (deleting calendars) or
// a shorter event list (replacing a calendar and storing its ctag).
#include "sync/caldav_provider.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "calendar/ics_reader.h"
#include "calendar/ics_writer.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "platform/data_protection.h"
#include "sync/calendar_palette.h"
#include "sync/caldav_bodies.h"
#include "sync/caldav_discovery.h"
#include "sync/caldav_multistatus.h"
#include "sync/caldav_request.h"
#include "sync/event_index.h"
#include "sync/http_error.h"
#include "sync/url_resolve.h"
#include "sync/xml_reader.h"

namespace qv {
namespace {

// Synchronizes one CalDAV account in a single pass. CalDavSync::Run makes sure the calendar home
// is known, brings the stored calendar list in line with the server's, then uploads and downloads
// each calendar in turn. Two values decide whether a download is needed: extra["ctagRemote"], the
// ctag seen in the list, and syncToken, the ctag of the last download applied. Upload must come
// before Download: it settles the dirty events and clears syncToken, so that the server's view is
// fetched again. A failure is thrown and ends the pass, leaving later calendars for another sync.
[[noreturn]] void ThrowIncomplete(const std::string& operation) {
    throw RpcFailure(operation + ": " +
                     Tr("err.replyIncomplete", "The server's reply was incomplete. Try again later."));
}

std::string PropertyText(const XmlNode& response, std::string_view name) {
    const XmlNode* node = FindDavProperty(response, name);
    return node ? Trim(node->text) : std::string();
}

// Looks at direct children only, whereas Find also searches deeper.
bool HasChildNamed(const XmlNode& node, std::string_view name) {
    for (const auto& child : node.children)
        if (child->name == name) return true;
    return false;
}

// A collection of calendars that may hold events: a calendar resource type,
// and a component set that names VEVENT (an absent or empty set accepts).
bool IsEventCalendar(const XmlNode& response) {
    const XmlNode* type = FindDavProperty(response, "resourcetype");
    if (!type || !HasChildNamed(*type, "calendar")) return false;
    const XmlNode* components = FindDavProperty(response, "supported-calendar-component-set");
    if (!components || components->children.empty()) return true;
    for (const auto& comp : components->children) {
        if (comp->name != "comp") continue;
        auto name = comp->attributes.find("name");
        // One match is enough: a set of VTODO and VEVENT is accepted, a set of VTODO alone is not.
        if (name != comp->attributes.end() && name->second == "VEVENT") return true;
    }
    return false;
}

std::string NewCalendarColor(const std::string& value, int accepted) {
    // Nine characters are taken as a colour with alpha, which is cut off: "#FF2968FF" becomes
    // "#FF2968". Values of other shapes fall through to the palette, where the first accepted
    // calendar gets entry 3, the next entry 4, wrapping at the palette's size.
    if (value.size() == 9 && value[0] == '#') return value.substr(0, 7);
    if (value.size() == 7 && value[0] == '#') return value;
    return kCalendarPalette[static_cast<std::size_t>(accepted + 3) % kCalendarPalette.size()];
}

bool HasWritePrivilege(const XmlNode& privileges) {
    return privileges.Find("write") || privileges.Find("write-content") || privileges.Find("all");
}

std::vector<const XmlNode*> Responses(const XmlDocument& doc) {
    std::vector<const XmlNode*> responses;
    doc.root->FindAll("response", responses);
    return responses;
}

class CalDavSync {
public:
    CalDavSync(Db& db, Account& account) : db_(db), account_(account) {
        credentials_.username = JsonStringOr(account.config, "username", "");
        // The account holds the password in protected form; it is unprotected once here and used
        // for every request of this run.
        credentials_.password = DpapiUnprotect(JsonStringOr(account.config, "password", ""));
    }

    void Run() {
        std::string home = JsonStringOr(account_.config, "home", "");
        if (home.empty()) {
            const CalDavDiscovery found = DiscoverCalDav(JsonStringOr(account_.config, "url", ""), credentials_);
            account_.config["principal"] = found.principal;
            account_.config["home"] = found.home;
            // Saved at once, so that a failure later in the run does not make the next sync repeat
            // the discovery.
            db_.SaveAccount(account_);
            home = found.home;
        }
        UpdateCalendarList(home);
        // The list is read after the update, so it has the new calendars and not the deleted ones.
        // Download gets just the id because Upload may have changed the stored record, which makes
        // this copy stale.
        for (const Calendar& calendar : db_.ListCalendars(account_.id)) {
            Upload(calendar);
            Download(calendar.id);
        }
    }

private:
    void UpdateCalendarList(const std::string& home) {
        const std::string operation = Tr("op.caldavCalendars", "CalDAV calendar list");
        // Depth 1 asks for the home and its direct members, which is where the calendars are
        // expected.
        const HttpResponse r = CalDavRequest("PROPFIND", home, credentials_, kCalDavCalendarListBody, "1");
        if (r.status == 401) {
            // The status is stored before the throw, so that the account stays marked after the
            // sync has ended.
            account_.status = "needAttention";
            db_.SaveAccount(account_);
            throw RpcFailure(Tr("err.caldavAuth", "CalDAV authentication failed"));
        }
        if (r.status != 207) ThrowHttpError(operation, r);
        const XmlDocument doc = ParseXml(r.body);
        if (!doc.complete) ThrowIncomplete(operation);

        const std::vector<Calendar> existing = db_.ListCalendars(account_.id);
        std::set<std::string> seen;
        int accepted = 0;
        for (const XmlNode* response : Responses(doc)) {
            if (!IsEventCalendar(*response)) continue;
            const std::string address = ResolveHref(home, response->ChildText("href"));
            seen.insert(address);

            Calendar calendar;
            // Searches from the back, so if several stored calendars share an address, the last
            // one is reused.
            auto last = std::find_if(existing.rbegin(), existing.rend(),
                                     [&](const Calendar& c) { return c.remoteId == address; });
            if (last != existing.rend()) {
                // Starting from the stored record keeps its id, its colour and its syncToken;
                // without the token, each sync would download everything again.
                calendar = *last;
            } else {
                calendar.id = NewId();
                calendar.accountId = account_.id;
                calendar.remoteId = address;
                calendar.color = NewCalendarColor(PropertyText(*response, "calendar-color"), accepted);
            }
            calendar.name = PropertyText(*response, "displayname");
            if (calendar.name.empty()) calendar.name = "Calendar";
            // When the server sends no privilege set, readOnly keeps its previous value.
            if (const XmlNode* privileges = FindDavProperty(*response, "current-user-privilege-set"))
                calendar.readOnly = !HasWritePrivilege(*privileges);
            // Kept apart from syncToken, which must not change until the events have really been
            // downloaded. A server without ctags leaves this empty.
            calendar.extra["ctagRemote"] = PropertyText(*response, "getctag");
            ++accepted;
            db_.SaveCalendar(calendar);
        }
        // This also removes calendars that the server still lists but IsEventCalendar turned down,
        // since their addresses never entered seen.
        for (const Calendar& calendar : existing)
            if (!seen.count(calendar.remoteId)) db_.DeleteCalendar(calendar.id);
    }

    // Gives up the local changes of a whole series. The old contents are not restored here; once
    // clean, the events are replaced by the next download.
    void ClearDirty(Event& master) {
        master.dirty = false;
        db_.SaveEvent(master);
        for (Event& o : db_.ListExceptions(master.id)) {
            o.dirty = false;
            db_.SaveEvent(o);
        }
    }

    void Upload(const Calendar& calendar) {
        std::set<std::string> series;
        // A changed exception counts for its master, because a series is one resource on the
        // server. A dirty master with two dirty exceptions gives one id, and so one PUT.
        for (const Event& e : db_.ListDirtyEvents(calendar.id)) series.insert(e.masterId.empty() ? e.id : e.masterId);
        for (const std::string& id : series) {
            std::optional<Event> master = db_.GetEvent(id);
            if (!master) continue;
            if (calendar.readOnly) {
                ClearDirty(*master);
                continue;
            }
            std::string href = JsonStringOr(master->extra, "href", "");
            if (master->deleted) {
                // Without an href there is no known resource on the server, so removing the local
                // record is enough.
                if (!href.empty()) {
                    HttpHeaders headers;
                    if (!master->etag.empty()) headers.emplace_back("If-Match", master->etag);
                    const HttpResponse r = CalDavRequest("DELETE", href, credentials_, "", "", headers);
                    // 404 means the resource is already gone. 412 means it has changed on the
                    // server: the local record is dropped all the same, and the following download
                    // brings the server's version.
                    if (!r.IsSuccess() && r.status != 404 && r.status != 412)
                        ThrowHttpError(Tr("op.caldavDelete", "Deleting CalDAV event"), r);
                }
                db_.DeleteEvent(master->id);
                continue;
            }
            Put(calendar, *master, href);
        }
        // An empty syncToken never equals a non-empty ctag, so Download cannot skip this calendar.
        // The record is read again so that only the token changes.
        if (!series.empty()) {
            if (std::optional<Calendar> stored = db_.GetCalendar(calendar.id)) {
                stored->syncToken.clear();
                db_.SaveCalendar(*stored);
            }
        }
    }

    void Put(const Calendar& calendar, Event& master, std::string href) {
        std::vector<Event> overrides;
        for (Event& o : db_.ListExceptions(master.id))
            if (!o.deleted) overrides.push_back(std::move(o));
        // The organizer is filled in on a copy, so it goes to the server without being written to
        // the local event.
        Event copy = master;
        if (!copy.attendees.empty() && copy.organizer.empty()) {
            const std::string organizer = account_.email.empty()
                                              ? JsonStringOr(account_.config, "username", "")
                                              : account_.email;
            // The username may be a plain login name; only something with an "@" will do as an
            // organizer.
            if (organizer.find('@') != std::string::npos) copy.organizer = organizer;
        }
        const std::string body = IcsSingleEventDocument(copy, overrides);

        HttpHeaders headers;
        if (href.empty()) {
            href = calendar.remoteId;
            if (href.empty() || href.back() != '/') href += '/';
            href += CalDavResourceName(master.uid);
            headers.emplace_back("If-None-Match", "*");
        } else if (!master.etag.empty()) {
            // Guards against overwriting a newer version on the server. Without a stored etag the
            // PUT carries no condition.
            headers.emplace_back("If-Match", master.etag);
        }
        const HttpResponse r = CalDavRequest("PUT", href, credentials_, body, "", headers);
        if (r.status == 412) {
            // The server holds another version: it wins, and arrives with the
            // download that follows.
            ClearDirty(master);
            return;
        }
        if (!r.IsSuccess())
            ThrowHttpError(TrFormat("op.caldavSave", "Saving CalDAV event ({title})", {{"title", master.title}}),
                           r);
        master.extra["href"] = href;
        // A server may leave the etag out of its reply; the download then supplies it from
        // getetag.
        master.etag = r.Header("etag");
        master.dirty = false;
        db_.SaveEvent(master);
        // The exceptions travelled in the same document, so they share the master's href and
        // become clean together with it.
        for (Event& o : overrides) {
            o.dirty = false;
            o.extra["href"] = href;
            db_.SaveEvent(o);
        }
    }

    void Download(const std::string& calendarId) {
        std::optional<Calendar> calendar = db_.GetCalendar(calendarId);
        if (!calendar) return;
        const std::string ctag = JsonStringOr(calendar->extra, "ctagRemote", "");
        // Equal tokens mean nothing has changed since the last download. An empty ctag proves
        // nothing, so the events are then always fetched.
        if (!ctag.empty() && ctag == calendar->syncToken) return;

        const std::string operation = Tr("op.caldavFetch", "Fetching CalDAV events");
        const HttpResponse r = CalDavRequest("REPORT", calendar->remoteId, credentials_,
                                             CalDavReportBody(std::time(nullptr)), "1");
        if (r.status != 207) ThrowHttpError(operation, r);
        const XmlDocument doc = ParseXml(r.body);
        if (!doc.complete) ThrowIncomplete(operation);

        // Events still dirty after the upload have local changes the server lacks; their uids are
        // noted so that the reply does not overwrite them.
        std::set<std::string> dirtyUids;
        for (const Event& e : db_.ListDirtyEvents(calendar->id)) dirtyUids.insert(e.uid);

        // Deleting and refilling belong together: Commit is reached only after every event and the
        // new token are saved.
        Db::Transaction transaction(db_);
        // Made before the delete, while the clean events are still stored, for AssignId to use on
        // the incoming ones.
        EventIndex index(db_, calendar->id);
        db_.DeleteCleanEvents(calendar->id);
        for (const XmlNode* response : Responses(doc)) {
            const XmlNode* data = FindDavProperty(*response, "calendar-data");
            if (!data || data->text.empty()) continue;
            const std::string href = ResolveHref(calendar->remoteId, response->ChildText("href"));
            const std::string etag = PropertyText(*response, "getetag");
            IcsCalendar ics = IcsParseCalendar(data->text);

            // Two passes are needed: a parsed exception names its master by uid, and the master's
            // database id is known only once the first pass has saved it.
            std::map<std::string, std::string> masterIdByUid;
            for (Event& e : ics.events) {
                if (!e.masterId.empty() || dirtyUids.count(e.uid)) continue;
                e.calendarId = calendar->id;
                e.remoteId = href;
                e.etag = etag;
                e.extra["href"] = href;
                index.AssignId(e);
                db_.SaveEvent(e);
                masterIdByUid[e.uid] = e.id;
            }
            for (Event& e : ics.events) {
                if (e.masterId.empty()) continue;
                auto master = masterIdByUid.find(e.masterId);
                // No entry means the master was skipped as dirty or is not in this resource.
                // Dropping the exception keeps a locally changed series from being mixed with the
                // server's.
                if (master == masterIdByUid.end()) continue;
                e.masterId = master->second;
                e.calendarId = calendar->id;
                e.extra["href"] = href;
                if (e.cancelled) {
                    // A cancelled occurrence becomes an excluded date of the master instead of an
                    // event. The master is read again each time, so that several cancellations add
                    // up.
                    if (std::optional<Event> m = db_.GetEvent(e.masterId)) {
                        m->exdates.push_back(e.originalStart);
                        db_.SaveEvent(*m);
                    }
                    continue;
                }
                index.AssignId(e);
                db_.SaveEvent(e);
            }
        }
        // This ctag was read with the calendar list, before the upload. If the server's has moved
        // on since, the next sync sees a difference and downloads once more.
        calendar->syncToken = ctag;
        db_.SaveCalendar(*calendar);
        transaction.Commit();
    }

    Db& db_;
    Account& account_;
    CalDavCredentials credentials_;
};

}  // namespace

CalDavProvider::~CalDavProvider() = default;

// Each call gets a fresh CalDavSync, so what lasts between syncs is in the account and the
// database.
void CalDavProvider::Sync(Account& account) { CalDavSync(db_, account).Run(); }

std::string CalDavResourceName(const std::string& uid) {
    std::string name = uid;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        // Works byte by byte: "a.b@c" becomes "a-b-c", and a letter stored as two UTF-8 bytes
        // becomes two dashes.
        if (!keep) c = '-';
    }
    return name + ".ics";
}

}  // namespace qv
