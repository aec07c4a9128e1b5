// calendar/event_queries.cpp - the read side of EventService: listing with
// recurrences expanded and holidays added, the occurrence JSON, the two
// searches, the lunar date table and the reminder expansion. Also the
// service's Instance() and clock, which every group shares.
//
// Nothing here writes. A listing is one range query, one batched query for
// the overrides of its repeating masters and one calendar list. Building the
// occurrence JSON is mostly allocating it: each item is built in one pass in
// key order, and the items of a row that repeats in the window are copies of
// one template built for the row.

#include "calendar/event_service.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

#include "calendar/expand.h"
#include "calendar/holidays.h"
#include "calendar/lunar.h"
#include "calendar/recurrence_rule.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/text.h"
#include "foundation/time_text.h"

namespace qv {

using nlohmann::json;

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kSearchAhead = 34'560'000;  // 400 days
constexpr int64_t kSearchBack = 63'072'000;   // 730 days
constexpr int64_t kDefaultSearchLimit = 2000;
constexpr int64_t kMaxSearchLimit = 20000;
constexpr int64_t kMaxLunarRangeDays = 800;

// The "builtin" text of a calendar's extra, "" when absent or not a text.
std::string BuiltinKind(const Calendar& calendar) {
    if (!calendar.extra.is_object()) return "";
    auto it = calendar.extra.find("builtin");
    return it != calendar.extra.end() && it->is_string() ? it->get<std::string>() : "";
}

// A bound of a listing: a date is the local midnight of the system zone, an
// instant stays UTC. Each bound is read by its own form.
int64_t ReadListBound(const json& value) {
    bool isDate = false;
    int64_t t = JsonToTime(value, &isDate);
    return isDate ? LocalToUtc("", t) : t;
}

// The "lunar" member of an event whose rule repeats on a lunar scale, null
// for any other: the lunar date of the series' stored start, which every
// occurrence carries, with the month and day the rule names when it names
// one of each.
json LunarMemberOf(const Event& event) {
    if (event.rrule.empty()) return nullptr;
    std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule || rule->rscale == kRscaleGregorian) return nullptr;
    const int64_t local = event.allDay ? event.start : UtcToLocal(event.tz, event.start);
    const LunarKind kind = rule->rscale == kRscaleChinese ? kLunarChinese : kLunarKorean;
    LunarDate lunar = SolarToLunar(kind, FloorDays(local));
    // A rule that names one lunar month or day repeats on that one.
    if (rule->byMonth.size() == 1) {
        lunar.month = rule->byMonth[0] < 0 ? -rule->byMonth[0] : rule->byMonth[0];
        lunar.leap = rule->byMonth[0] < 0;
    }
    if (rule->byMonthDay.size() == 1 && rule->byMonthDay[0] > 0) lunar.day = rule->byMonthDay[0];
    json member = json::object();
    json::object_t& members = member.get_ref<json::object_t&>();
    members.emplace_hint(members.end(), "day", lunar.day);
    members.emplace_hint(members.end(), "leap", lunar.leap);
    members.emplace_hint(members.end(), "month", lunar.month);
    return member;
}

std::string InstanceIdOf(const Event& event, const Occurrence& occurrence) {
    if (occurrence.originalStart == 0) return event.id;
    char digits[24];
    const auto length = static_cast<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, occurrence.originalStart).ptr - digits);
    std::string id;
    id.reserve(event.id.size() + 1 + length);
    id.append(event.id).append(1, '@').append(digits, length);
    return id;
}

// The members that differ between the occurrences of one event.
struct OccurrenceMembers {
    json end, instanceId, instanceStart, start;
};

OccurrenceMembers OccurrenceMembersOf(const Event& event, const Occurrence& occurrence) {
    OccurrenceMembers m;
    m.end = FormatTimeText(event.allDay, occurrence.end);
    m.instanceId = InstanceIdOf(event, occurrence);
    if (occurrence.originalStart != 0) m.instanceStart = FormatTimeText(event.allDay, occurrence.originalStart);
    m.start = FormatTimeText(event.allDay, occurrence.start);
    return m;
}

// The occurrence JSON built in one pass: the event's members with the
// occurrence's and the calendar's merged in at their places. With null
// occurrence members it is the template of the event's items, which
// SetOccurrenceMembers completes.
json BuildOccurrenceJson(const Event& event, OccurrenceMembers occurrence, const Calendar* calendar) {
    std::array<JsonMember, 12> members;
    std::size_t count = 0;
    auto put = [&](const char* key, json&& value) {
        assert(count < members.size());
        members[count].key = key;
        members[count++].value = std::move(value);
    };
    // In key order, as EventToJsonWith takes them.
    if (calendar != nullptr) {
        put("calendarColor", calendar->color);
        put("calendarName", calendar->name);
        put("calendarType", calendar->type);
        if (event.color.empty()) put("color", calendar->color);
    }
    put("end", std::move(occurrence.end));
    put("instanceId", std::move(occurrence.instanceId));
    put("instanceStart", std::move(occurrence.instanceStart));
    const bool recurring = !event.rrule.empty() || !event.masterId.empty();
    put("isRecurring", recurring);
    if (json lunar = LunarMemberOf(event); !lunar.is_null()) put("lunar", std::move(lunar));
    put("masterId", !recurring ? std::string() : !event.masterId.empty() ? event.masterId : event.id);
    if (calendar != nullptr) put("readOnly", calendar->readOnly);
    put("start", std::move(occurrence.start));
    return EventToJsonWith(event, std::span(members.data(), count));
}

void SetOccurrenceMembers(json& item, OccurrenceMembers occurrence) {
    item.at("end") = std::move(occurrence.end);
    item.at("instanceId") = std::move(occurrence.instanceId);
    item.at("instanceStart") = std::move(occurrence.instanceStart);
    item.at("start") = std::move(occurrence.start);
}

// The overrides of every repeating master among rows, fetched together and
// grouped by master id.
std::unordered_map<std::string, std::vector<Event>> OverridesByMaster(Db& db, const std::vector<Event>& rows) {
    std::vector<std::string> masters;
    for (const Event& row : rows) {
        if (!row.rrule.empty()) masters.push_back(row.id);
    }
    std::unordered_map<std::string, std::vector<Event>> byMaster;
    if (masters.empty()) return byMaster;
    for (Event& o : db.ListExceptionsOfMasters(masters)) {
        std::vector<Event>& list = byMaster[o.masterId];
        list.push_back(std::move(o));
    }
    return byMaster;
}

const std::vector<Event>& OverridesOf(const std::unordered_map<std::string, std::vector<Event>>& byMaster,
                                      const Event& row) {
    static const std::vector<Event> kNone;
    if (row.rrule.empty()) return kNone;
    auto it = byMaster.find(row.id);
    return it != byMaster.end() ? it->second : kNone;
}

// The ASCII-lowered searchable text of an item, as the advanced search reads it.
std::string SearchableText(const json& item) {
    auto member = [&item](const char* key) {
        auto it = item.find(key);
        return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return ToLower(member("title") + "\n" + member("location") + "\n" + member("description"));
}

// The advanced search's sort key: all-day items (or, without "allDay", items
// whose start is a date) count from their local midnight.
int64_t StartKey(const json& item) {
    bool isDate = false;
    const int64_t t = JsonToTime(item.contains("start") ? item["start"] : json(), &isDate);
    auto allDay = item.find("allDay");
    const bool local = allDay != item.end() && allDay->is_boolean() ? allDay->get<bool>() : isDate;
    return local ? LocalToUtc("", t) : t;
}

// params "limit": default 2000, at most 20000, below 2 it is 1. A value that is
// not a number fails with the JSON library's type error.
int64_t ReadLimit(const json& params) {
    auto it = params.find("limit");
    if (it == params.end()) return kDefaultSearchLimit;
    int64_t limit = 0;
    if (it->is_number_float()) {
        const double d = it->get<double>();
        limit = !(d == d) ? 1 : d > kMaxSearchLimit ? kMaxSearchLimit : d < 1 ? 1 : static_cast<int64_t>(d);
    } else if (it->is_number_unsigned()) {
        limit = it->get<uint64_t>() > static_cast<uint64_t>(kMaxSearchLimit) ? kMaxSearchLimit
                                                                              : it->get<int64_t>();
    } else {
        limit = it->get<int64_t>();
    }
    return limit > kMaxSearchLimit ? kMaxSearchLimit : limit < 2 ? 1 : limit;
}

}  // namespace

EventService& EventService::Instance() {
    static EventService service(Db::Instance());
    return service;
}

int64_t EventService::Now() const {
    if (now) return now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

json EventService::OccurrenceToJson(const Event& event, const Occurrence& occurrence,
                                    const Calendar* calendar) {
    return BuildOccurrenceJson(event, OccurrenceMembersOf(event, occurrence), calendar);
}

json EventService::ListEvents(const json& params) {
    const int64_t from = ReadListBound(params.at("from"));
    const int64_t to = ReadListBound(params.at("to"));

    std::set<std::string> requested;
    if (auto ids = params.find("calendarIds"); ids != params.end() && ids->is_array()) {
        for (const json& id : *ids) requested.insert(id.get<std::string>());
    }

    std::map<std::string, Calendar> calendars;
    for (Calendar& calendar : db_.ListCalendars("")) {
        std::string id = calendar.id;
        calendars.emplace(std::move(id), std::move(calendar));
    }
    std::set<std::string> included;
    if (!requested.empty()) {
        for (const auto& [id, calendar] : calendars) {
            if (requested.count(id) != 0) included.insert(id);
        }
    } else {
        std::set<std::string> hiddenAccounts;
        for (const Account& account : db_.ListAccounts()) {
            if (account.hidden) hiddenAccounts.insert(account.id);
        }
        for (const auto& [id, calendar] : calendars) {
            if (calendar.visible && hiddenAccounts.count(calendar.accountId) == 0) included.insert(id);
        }
    }

    json result = json::array();
    if (included.empty()) return result;

    const std::vector<Event> rows = db_.EventsForRange(included, from, to);
    const auto overrides = OverridesByMaster(db_, rows);
    json::array_t& items = result.get_ref<json::array_t&>();
    items.reserve(rows.size());
    for (const Event& row : rows) {
        auto calendarIt = calendars.find(row.calendarId);
        const Calendar* calendar = calendarIt != calendars.end() ? &calendarIt->second : nullptr;
        const std::vector<Occurrence> occurrences = ExpandEvent(row, OverridesOf(overrides, row), from, to);
        // The row's own occurrences differ only in their occurrence members.
        // One is built whole; several share a template built once, copied for
        // each but the last, which takes it.
        const auto own = [&row](const Occurrence& o) { return o.event == &row; };
        std::size_t ownLeft = static_cast<std::size_t>(std::count_if(occurrences.begin(), occurrences.end(), own));
        json rowTemplate;
        if (ownLeft > 1) rowTemplate = BuildOccurrenceJson(row, {}, calendar);
        for (const Occurrence& occurrence : occurrences) {
            const Event& event = *occurrence.event;
            if (!own(occurrence) || rowTemplate.is_null()) {
                items.push_back(BuildOccurrenceJson(event, OccurrenceMembersOf(event, occurrence), calendar));
                continue;
            }
            if (--ownLeft > 0) {
                items.push_back(rowTemplate);
            } else {
                items.push_back(std::move(rowTemplate));
            }
            SetOccurrenceMembers(items.back(), OccurrenceMembersOf(row, occurrence));
        }
    }

    // Holidays of the built-in calendar are computed, never stored. The day
    // before the first one is included so that a page in a zone behind the
    // listing's start still sees it.
    const int64_t fromDay = FloorDays(UtcToLocal("", from));
    const int64_t toDay = FloorDays(UtcToLocal("", to));
    for (const auto& [id, calendar] : calendars) {
        if (included.count(id) == 0 || BuiltinKind(calendar) != "kr") continue;
        int32_t firstYear = 0, lastYear = 0, month = 0, day = 0;
        CivilFromDays(fromDay, firstYear, month, day);
        CivilFromDays(toDay, lastYear, month, day);
        for (int32_t year = firstYear; year <= lastYear; ++year) {
            for (const Holiday& holiday : KoreanHolidays(year)) {
                if (holiday.day < fromDay - 1 || holiday.day > toDay) continue;
                Event item;
                item.id = kHolidayItemIdPrefix + FormatDate(holiday.day * kDay);
                item.calendarId = calendar.id;
                item.title = holiday.name;
                item.allDay = true;
                item.start = holiday.day * kDay;
                item.end = item.start + kDay;
                Occurrence occurrence{};
                occurrence.start = item.start;
                occurrence.end = item.end;
                occurrence.originalStart = 0;
                occurrence.event = &item;
                json j = OccurrenceToJson(item, occurrence, &calendar);
                j["holiday"] = true;
                j["substitute"] = holiday.substitute;
                result.push_back(std::move(j));
            }
        }
    }
    return result;
}

json EventService::GetEvent(const std::string& id) {
    const std::string rowId = id.substr(0, id.find('@'));
    std::optional<Event> row = db_.GetEvent(rowId);
    if (!row) throw RpcFailure("event not found");
    json j = EventToJson(*row);
    if (std::optional<Calendar> calendar = db_.GetCalendar(row->calendarId)) {
        j["readOnly"] = calendar->readOnly;
        j["calendarColor"] = calendar->color;
        j["calendarName"] = calendar->name;
    }
    return j;
}

json EventService::SearchText(const std::string& text) {
    json result = json::array();
    if (Trim(text).empty()) return result;

    std::map<std::string, Calendar> calendars;
    for (Calendar& calendar : db_.ListCalendars("")) {
        std::string id = calendar.id;
        calendars.emplace(std::move(id), std::move(calendar));
    }
    const int64_t now = Now();

    for (const Event& row : db_.SearchEvents(text)) {
        if (!row.masterId.empty() && row.cancelled) continue;
        Occurrence shown{};
        shown.start = row.start;
        shown.end = row.end;
        shown.originalStart = 0;
        shown.event = &row;
        std::vector<Event> overrides;
        if (!row.rrule.empty() && row.masterId.empty()) {
            overrides = db_.ListExceptions(row.id);
            // The next instance that has not ended, else the latest of the
            // last two years; instances an override replaced do not count.
            bool found = false;
            for (const Occurrence& o : ExpandEvent(row, overrides, now, now + kSearchAhead)) {
                if (o.event == &row && o.end > now) {
                    shown = o;
                    found = true;
                    break;
                }
            }
            if (!found) {
                for (const Occurrence& o : ExpandEvent(row, overrides, now - kSearchBack, now)) {
                    if (o.event == &row) shown = o;
                }
            }
        }
        auto calendarIt = calendars.find(row.calendarId);
        result.push_back(OccurrenceToJson(
            row, shown, calendarIt != calendars.end() ? &calendarIt->second : nullptr));
    }
    return result;
}

json EventService::SearchAdvanced(const json& params) {
    const std::string text = Trim(params.value("text", std::string()));
    const std::string needle = ToLower(text);

    auto present = [&params](const char* key) {
        auto it = params.find(key);
        return it != params.end() && !it->is_null();
    };
    const bool ranged = present("from") && present("to");

    std::set<std::string> filter;
    if (auto ids = params.find("calendarIds"); ids != params.end() && ids->is_array()) {
        for (const json& id : *ids) {
            if (id.is_string()) filter.insert(id.get<std::string>());
        }
    }
    const int64_t limit = ReadLimit(params);

    json items;
    if (ranged) {
        json listParams{{"from", params["from"]}, {"to", params["to"]}};
        if (!filter.empty()) listParams["calendarIds"] = params["calendarIds"];
        items = ListEvents(listParams);
    } else if (text.empty()) {
        return json{{"results", json::array()}, {"total", 0}, {"truncated", false}};
    } else {
        items = SearchText(text);
    }

    struct Kept {
        int64_t key;
        json item;
    };
    std::vector<Kept> kept;
    for (json& item : items) {
        if (!filter.empty()) {
            auto calendarId = item.find("calendarId");
            if (calendarId == item.end() || !calendarId->is_string() ||
                filter.count(calendarId->get<std::string>()) == 0) {
                continue;
            }
        }
        if (!needle.empty() && SearchableText(item).find(needle) == std::string::npos) continue;
        const int64_t key = StartKey(item);
        kept.push_back(Kept{key, std::move(item)});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.key < b.key; });

    const int64_t total = static_cast<int64_t>(kept.size());
    json results = json::array();
    for (int64_t i = 0; i < total && i < limit; ++i) results.push_back(std::move(kept[i].item));
    return json{{"results", std::move(results)}, {"total", total}, {"truncated", limit < total}};
}

json EventService::LunarRange(const json& params) {
    const int64_t fromDay = FloorDays(JsonToTime(params.at("from")));
    const int64_t toDay = FloorDays(JsonToTime(params.at("to")));
    const LunarKind kind = LunarKindFromText(params.value("type", std::string("korean")));
    json result = json::object();
    for (int64_t d = fromDay; d <= toDay && d - fromDay < kMaxLunarRangeDays; ++d) {
        const LunarDate lunar = SolarToLunar(kind, d);
        result[FormatDate(d * kDay)] = json::array({lunar.month, lunar.day, lunar.leap, lunar.year});
    }
    return result;
}

std::vector<ReminderOccurrence> EventService::ExpandForReminders(int64_t from, int64_t to) {
    std::vector<ReminderOccurrence> result;
    std::set<std::string> ids;
    for (const Calendar& calendar : db_.ListCalendars("")) {
        if (calendar.reminderEnabled) ids.insert(calendar.id);
    }
    if (ids.empty()) return result;
    const std::vector<Event> rows = db_.EventsForRange(ids, from, to);
    const auto overrides = OverridesByMaster(db_, rows);
    for (const Event& row : rows) {
        for (const Occurrence& o : ExpandEvent(row, OverridesOf(overrides, row), from, to)) {
            result.push_back(ReminderOccurrence{o.start, o.end, o.originalStart, *o.event});
        }
    }
    return result;
}

}  // namespace qv
