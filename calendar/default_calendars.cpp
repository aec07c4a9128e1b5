// calendar/default_calendars.cpp - EventService::EnsureDefaults and the
// renaming of default names when the interface language changes.
//
// EnsureDefaults is a repair as much as a creation: it runs at every start,
// so a default set left half-made (a crash between rows, a restored backup, a
// deleted list) is completed the next time, and all of it is one transaction
// so no start can leave a new account without its calendar.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calendar/default_calendars.h"
#include "calendar/event_service.h"
#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/translations.h"

namespace qv {

using json = nlohmann::json;

namespace {

std::string TrName(const DefaultName& row) { return Tr(row.key, row.english); }

bool IsBuiltinHolidayCalendar(const Calendar& calendar) {
    return JsonStringOr(calendar.extra, "builtin", "") == kBuiltinKoreanHolidays;
}

const Account* FirstOfProvider(const std::vector<Account>& accounts, const char* provider) {
    for (const Account& a : accounts)
        if (a.provider == provider) return &a;
    return nullptr;
}

Calendar NewPersonalCalendar(const std::string& accountId) {
    Calendar c;
    c.id = NewId();
    c.accountId = accountId;
    c.name = TrName(kDefaultCalendarName);
    c.color = kDefaultCalendarColor;
    return c;
}

TaskList NewTaskList(const std::string& accountId) {
    TaskList list;
    list.id = NewId();
    list.accountId = accountId;
    list.name = TrName(kDefaultTaskListName);
    return list;
}

Calendar NewHolidayCalendar(const std::string& accountId) {
    Calendar c;
    c.id = NewId();
    c.accountId = accountId;
    c.name = TrName(kDefaultHolidayCalendarName);
    c.color = kHolidayCalendarColor;
    c.type = "holiday";
    c.readOnly = true;
    c.extra = json{{"builtin", kBuiltinKoreanHolidays}};
    return c;
}

}  // namespace

void EventService::EnsureDefaults() {
    Db::Transaction tx(db_);
    const std::vector<Account> accounts = db_.ListAccounts();

    // The local account with at least one calendar and one task list.
    std::string localId;
    if (const Account* local = FirstOfProvider(accounts, "local")) {
        localId = local->id;
    } else {
        Account a;
        a.id = NewId();
        a.provider = "local";
        a.name = TrName(kDefaultLocalAccountName);
        a.order = 0;
        db_.SaveAccount(a);
        localId = a.id;
    }
    std::vector<Calendar> localCalendars = db_.ListCalendars(localId);
    if (localCalendars.empty()) {
        localCalendars.push_back(NewPersonalCalendar(localId));
        db_.SaveCalendar(localCalendars.back());
    }
    if (db_.ListTaskLists(localId).empty()) db_.SaveTaskList(NewTaskList(localId));

    // The holiday account with its built-in calendar.
    std::string holidayId;
    if (const Account* holiday = FirstOfProvider(accounts, "holiday")) {
        holidayId = holiday->id;
    } else {
        Account a;
        a.id = NewId();
        a.provider = "holiday";
        a.name = TrName(kDefaultHolidayAccountName);
        a.order = kHolidayAccountOrder;
        db_.SaveAccount(a);
        holidayId = a.id;
    }
    bool hasBuiltin = false;
    for (const Calendar& c : db_.ListCalendars(holidayId)) hasBuiltin = hasBuiltin || IsBuiltinHolidayCalendar(c);
    if (!hasBuiltin) db_.SaveCalendar(NewHolidayCalendar(holidayId));

    // "defaultCalendarId" must name a calendar that exists; otherwise the
    // first writable calendar of the local account takes its place.
    const json current = db_.GetSetting(kDefaultCalendarSetting, "");
    const bool valid = current.is_string() && !current.get<std::string>().empty() &&
                       db_.GetCalendar(current.get<std::string>()).has_value();
    if (!valid) {
        const Calendar* pick = &localCalendars.front();
        for (const Calendar& c : localCalendars) {
            if (!c.readOnly) {
                pick = &c;
                break;
            }
        }
        db_.SetSetting(kDefaultCalendarSetting, pick->id);
    }
    tx.Commit();
}

bool EventService::RelocalizeName(const DefaultName& row, std::string& name, const json& oldStrings) {
    const std::string target = TrName(row);
    bool known = name == row.english || name == row.korean;
    if (!known && oldStrings.is_object()) {
        const auto it = oldStrings.find(row.key);
        known = it != oldStrings.end() && it->is_string() && name == it->get<std::string>();
    }
    if (!known || name == target) return false;
    name = target;
    return true;
}

void EventService::RelocalizeDefaultNames(const json& oldStrings) {
    for (Account account : db_.ListAccounts()) {
        if (account.provider == "local") {
            // An account whose secrets cannot be read is never saved over them.
            if (!account.secretsUnreadable && RelocalizeName(kDefaultLocalAccountName, account.name, oldStrings))
                db_.SaveAccount(account);
            for (Calendar c : db_.ListCalendars(account.id))
                if (RelocalizeName(kDefaultCalendarName, c.name, oldStrings)) db_.SaveCalendar(c);
            for (TaskList list : db_.ListTaskLists(account.id))
                if (RelocalizeName(kDefaultTaskListName, list.name, oldStrings)) db_.SaveTaskList(list);
        } else if (account.provider == "holiday") {
            if (!account.secretsUnreadable && RelocalizeName(kDefaultHolidayAccountName, account.name, oldStrings))
                db_.SaveAccount(account);
            for (Calendar c : db_.ListCalendars(account.id))
                if (IsBuiltinHolidayCalendar(c) && RelocalizeName(kDefaultHolidayCalendarName, c.name, oldStrings))
                    db_.SaveCalendar(c);
        }
    }
}

}  // namespace qv
