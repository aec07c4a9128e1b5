// sync/webcal_provider.cpp - WebCalProvider::Sync, AddWebCalAccount.
#include "sync/webcal_provider.h"

#include <map>

#include "calendar/ics_reader.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/event_index.h"
#include "sync/feed_url.h"
#include "sync/http_client.h"
#include "sync/http_error.h"

namespace qv {
namespace {

// An iCalendar document has a VCALENDAR; a page of HTML (a portal, a login
// form, an error page sent with 200) has none and must not empty the calendar.
bool HoldsCalendar(const std::string& body) {
    for (const IcsComponent& component : IcsParseComponents(body))
        if (component.name == "VCALENDAR") return true;
    return false;
}

}  // namespace

WebCalProvider::~WebCalProvider() = default;

// Downloads and checks the feed first and opens the transaction only afterwards, so a failed
// request or a body without a calendar leaves the stored events as they were.
void WebCalProvider::Sync(Account& account) {
    const std::string url = JsonStringOr(account.config, "url", "");
    const std::string operation = Tr("op.webcalDownload", "Downloading subscribed calendar");
    const HttpResponse r = HttpGet(NormalizeFeedUrl(url), "");
    if (!r.IsSuccess()) ThrowHttpError(operation, r);
    if (!HoldsCalendar(r.body))
        throw RpcFailure(operation + ": " + Tr("err.notCalendar", "The address did not return a calendar."));
    IcsCalendar feed = IcsParseCalendar(r.body);

    const bool holidayFeed = JsonBoolOr(account.config, "holiday", false);
    const std::vector<Calendar> calendars = db_.ListCalendars(account.id);
    Calendar calendar;
    if (!calendars.empty()) {
        // An existing calendar is saved back as loaded: name, color and type are chosen on the
        // first sync, and later changes in the feed or config do not touch them.
        calendar = calendars.front();
    } else {
        calendar.id = NewId();
        calendar.accountId = account.id;
        // The address as written in the config, not the normalized form that was fetched.
        calendar.remoteId = url;
        calendar.name = !account.name.empty() ? account.name
                        : !feed.name.empty()  ? feed.name
                                              : Tr("default.subscribedCalendar", "Subscribed calendar");
        calendar.color = JsonStringOr(account.config, "color", "");
        if (calendar.color.empty()) calendar.color = feed.color.empty() ? "#16A9C9" : feed.color;
        calendar.readOnly = true;
        calendar.type = holidayFeed ? "holiday" : "normal";
        calendar.reminderEnabled = !holidayFeed;
    }

    // Deleting the old events and saving the new ones belong to one transaction, committed last.
    Db::Transaction transaction(db_);
    db_.SaveCalendar(calendar);
    EventIndex index(db_, calendar.id);
    db_.DeleteCleanEvents(calendar.id);
    // Maps a feed UID to the id its event was stored under; a UID that occurs twice keeps the
    // later id.
    std::map<std::string, std::string> masterIdByUid;
    for (Event& e : feed.events) {
        // Masters go first, because an override can be linked only once its master has an id.
        if (!e.masterId.empty()) continue;
        e.calendarId = calendar.id;
        // Tests the calendar's own type, so an existing calendar follows its stored type rather
        // than the account's flag.
        if (calendar.type == "holiday") e.reminders.clear();
        index.AssignId(e);
        db_.SaveEvent(e);
        masterIdByUid[e.uid] = e.id;
    }
    for (Event& e : feed.events) {
        if (e.masterId.empty()) continue;
        // Here masterId still holds the master's UID from the feed; it is replaced by the stored
        // id. An override whose master is not in the feed is skipped.
        auto master = masterIdByUid.find(e.masterId);
        if (master == masterIdByUid.end()) continue;
        e.masterId = master->second;
        e.calendarId = calendar.id;
        index.AssignId(e);
        db_.SaveEvent(e);
    }
    // An account added without a name takes the feed's at the first sync that supplies one.
    if (account.name.empty() && !feed.name.empty()) {
        account.name = feed.name;
        db_.SaveAccount(account);
    }
    transaction.Commit();
}

// Stores the account without contacting the address; its calendar is made by the first Sync.
Account AddWebCalAccount(const std::string& address, const std::string& name, const std::string& color,
                         int intervalMin, bool holiday, Db& db) {
    Account account;
    account.id = NewId();
    account.provider = "webcal";
    account.name = name;
    account.order = holiday ? 900 : static_cast<int32_t>(db.ListAccounts().size());
    account.config = {{"url", address}, {"intervalMin", intervalMin < 1 ? 360 : intervalMin}, {"holiday", holiday}};
    // Leaving the key out lets Sync fall back to the feed's color, then to its built-in default.
    if (!color.empty()) account.config["color"] = color;
    db.SaveAccount(account);
    return account;
}

}  // namespace qv
