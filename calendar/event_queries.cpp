// calendar/event_queries.cpp - the read side of EventService: listing with
// recurrences expanded and holidays added, the occurrence JSON, the two
// searches, the lunar date table and the reminder expansion. Also the
// service's Instance() and clock, which every group shares.
//
// Nothing here writes. A listing is one range query, one batched query for
// the overrides of its repeating masters and one calendar list. Single
// events are written out as the query reads them, and each item is built in
// one pass in key order; the members that stay the same for every item of a
// row are written once for the row, and the items of a series, or of single
// events alike but for their own members, are copies of the first one with
// those members replaced.

#include "calendar/event_service.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

#include "calendar/expand.h"
#include "calendar/holidays.h"
#include "calendar/lunar.h"
#include "calendar/recurrence_rule.h"
#include "calendar/series_end.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/json_text.h"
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

// True when text holds word (upper-case ASCII) in any case.
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           }) != text.end();
}

// The "lunar" member of an event whose rule repeats on a lunar scale as JSON
// text, "" for any other: the lunar date of the series' stored start, which
// every occurrence carries, with the month and day the rule names when it
// names one of each.
std::string LunarMemberText(const Event& event) {
    // Without RSCALE a rule is Gregorian; most are, and need no parse here.
    if (event.rrule.empty() || !ContainsIgnoringCase(event.rrule, "RSCALE")) return std::string();
    std::optional<RecurrenceRule> rule = RecurrenceRule::Parse(event.rrule);
    if (!rule || rule->rscale == kRscaleGregorian) return std::string();
    const int64_t local = event.allDay ? event.start : UtcToLocal(event.tz, event.start);
    const LunarKind kind = rule->rscale == kRscaleChinese ? kLunarChinese : kLunarKorean;
    LunarDate lunar = SolarToLunar(kind, FloorDays(local));
    // A rule that names one lunar month or day repeats on that one.
    if (rule->byMonth.size() == 1) {
        lunar.month = rule->byMonth[0] < 0 ? -rule->byMonth[0] : rule->byMonth[0];
        lunar.leap = rule->byMonth[0] < 0;
    }
    if (rule->byMonthDay.size() == 1 && rule->byMonthDay[0] > 0) lunar.day = rule->byMonthDay[0];
    std::string text = "{\"day\":";
    AppendJsonInt(text, lunar.day);
    text.append(lunar.leap ? ",\"leap\":true,\"month\":" : ",\"leap\":false,\"month\":");
    AppendJsonInt(text, lunar.month);
    text.push_back('}');
    return text;
}

// Writes the occurrence JSON of a listing: the event's members with the
// occurrence's, the series' and the calendar's merged in at their places.
// The members that stay the same for every occurrence of a row are written
// once per row (Row), the rest per item. The two sets interleave in a fixed
// way (the row's calendar members and colour, the item's "end" to
// "instanceStart", the row's "isRecurring" to "readOnly", the item's "start"
// and "substitute"), so they are put in key order without comparing keys.
class OccurrenceWriter {
public:
    explicit OccurrenceWriter(JsonBuffer& out) : out_(out) {}

    void Row(const Event& event, const Calendar* calendar) {
        // The calendar's three members stay from the row before when it had
        // the same calendar, as most rows do.
        const bool sameCalendar = calendar != nullptr && calendar == rowCalendar_;
        shaped_ = nullptr;
        // A single event without a colour of its own, and without a meeting
        // link or a text one could be found in, has all its row members from
        // its calendar: the same as the row before when that was such an
        // event of the same calendar.
        const bool plain = calendar != nullptr && event.rrule.empty() && event.masterId.empty() &&
                           event.color.empty() && event.meetingUrl.empty() && event.location.empty() &&
                           event.description.empty();
        if (plain && plainRow_ && sameCalendar) return;
        plainRow_ = plain;
        rowCount_ = sameCalendar ? 3 : 0;
        row_.Truncate(sameCalendar ? rowMembers_[2].end : 0);
        rowCalendar_ = calendar;
        const bool recurring = !event.rrule.empty() || !event.masterId.empty();
        {
            JsonBuffer& o = row_;
            auto done = [&](std::string_view key) { rowMembers_[rowCount_++] = Span{key, o.Size()}; };
            if (calendar != nullptr) {
                if (!sameCalendar) {
                    AppendJsonString(o, calendar->color);
                    done("calendarColor");
                    AppendJsonString(o, calendar->name);
                    done("calendarName");
                    AppendJsonString(o, calendar->type);
                    done("calendarType");
                }
                if (event.color.empty()) {
                    AppendJsonString(o, calendar->color);
                    done("color");
                }
            }
            rowBeforeItem_ = rowCount_;  // the members above sort before "end"
            o.Append(recurring ? "true" : "false");
            done("isRecurring");
            if (std::string lunar = LunarMemberText(event); !lunar.empty()) {
                o.Append(lunar);
                done("lunar");
            }
            AppendJsonString(o, !recurring ? std::string_view() : !event.masterId.empty() ? event.masterId : event.id);
            done("masterId");
            // The same for every occurrence, and the one member that scans text.
            AppendJsonString(o, MeetingUrlOf(event));
            done("meetingUrl");
            if (calendar != nullptr) {
                o.Append(calendar->readOnly ? "true" : "false");
                done("readOnly");
            }
        }
        // The views of the row's members, ready for each item.
        std::size_t begin = 0;
        for (std::size_t r = 0; r < rowCount_; ++r) {
            rowViews_[r] = JsonTextMember{rowMembers_[r].key, row_.View(begin, rowMembers_[r].end)};
            begin = rowMembers_[r].end;
        }
    }

    // One item of the row last given to Row; holiday adds the members of a
    // built-in holiday.
    void Item(const Event& event, const Occurrence& occurrence, const Holiday* holiday = nullptr) {
        if (holiday == nullptr && plainRow_ && occurrence.originalStart == 0) {
            SingleItem(event, occurrence);
            return;
        }
        item_.Truncate(0);
        std::array<JsonTextMember, 20>& members = members_;
        std::size_t n = 0;
        {
            JsonBuffer& o = item_;
            // The item's texts follow one another in item_; each view is made
            // once the last is written, as writing may move the buffer.
            std::array<std::size_t, 8> ends;
            std::array<std::string_view, 8> keys;
            std::size_t count = 0;
            auto done = [&](std::string_view key) {
                keys[count] = key;
                ends[count++] = o.Size();
            };
            AppendTime(o, event.allDay, occurrence.end);
            done("end");
            if (holiday != nullptr) {
                o.Append("true");
                done("holiday");
            }
            AppendJsonString(o, event.id);
            if (occurrence.originalStart != 0) {
                // "id@start": the id's closing quote moves to the end.
                o.Truncate(o.Size() - 1);
                o.Put('@');
                AppendJsonInt(o, occurrence.originalStart);
                o.Put('"');
            }
            done("instanceId");
            if (occurrence.originalStart != 0) {
                AppendTime(o, event.allDay, occurrence.originalStart);
            } else {
                o.Append("null");
            }
            done("instanceStart");
            const std::size_t itemBeforeRow = count;
            AppendTime(o, event.allDay, occurrence.start);
            done("start");
            if (holiday != nullptr) {
                o.Append(holiday->substitute ? "true" : "false");
                done("substitute");
            }
            if (!first_) out_.Put(',');
            first_ = false;
            if (holiday == nullptr && shaped_ == &event) {
                CopyShaped(ends);
                return;
            }
            for (std::size_t r = 0; r < rowBeforeItem_; ++r) members[n++] = rowViews_[r];
            std::size_t begin = 0;
            for (std::size_t i = 0; i < count; ++i) {
                if (i == itemBeforeRow) {
                    for (std::size_t r = rowBeforeItem_; r < rowCount_; ++r) members[n++] = rowViews_[r];
                }
                if (holiday == nullptr) own_[i] = Placed{n, ends[i] - begin};
                members[n++] = JsonTextMember{keys[i], o.View(begin, ends[i])};
                begin = ends[i];
            }
        }
        std::array<std::size_t, 20> placed;
        shapedBegin_ = out_.Size();
        AppendEventJson(out_, event, std::span(members.data(), n), std::span(placed.data(), n));
        shapedEnd_ = out_.Size();
        if (holiday == nullptr) {
            // The row's next items differ from this one in the item's own
            // members alone ("end", "instanceId", "instanceStart", "start").
            for (Placed& own : own_) own.at = placed[own.at];
            shaped_ = &event;
        }
    }

private:
    struct Span {
        std::string_view key;
        std::size_t end;  // where the member's text ends in its buffer
    };
    struct Placed {
        std::size_t at;      // where the member's text begins in out_
        std::size_t length;  // of that text
    };

    // The members a single event's item has of its own, in key order; every
    // other member is the same for most single events of a listing.
    static constexpr std::array<std::string_view, 8> kSingleOwn = {"end",   "id",    "instanceId", "reminders",
                                                                   "start", "title", "uid",        "updated"};
    static constexpr std::size_t kSingleOwnBeforeRow = 3;  // "end" to "instanceId"; "instanceStart" follows

    // The item of a plain single event (see Row). When the one before it
    // was written alike but for the members of its own, the item is that
    // one's text with those members replaced. Events with texts of their own
    // rarely are, and are written as any other.
    void SingleItem(const Event& event, const Occurrence& occurrence) {
        item_.Truncate(0);
        JsonBuffer& o = item_;
        std::array<std::size_t, kSingleOwn.size()> ends;
        std::size_t count = 0;
        AppendTime(o, event.allDay, occurrence.end);
        ends[count++] = o.Size();
        AppendJsonString(o, event.id);
        ends[count++] = o.Size();
        {
            // "instanceId" is the id: its text again. (Taken from the buffer
            // once it has grown, which may move it.)
            const std::size_t length = ends[1] - ends[0];
            char* at = o.Grow(length);
            CopyBytes(at, o.View(ends[0], ends[1]).data(), length);
        }
        ends[count++] = o.Size();
        AppendRemindersJson(o, event.reminders);
        ends[count++] = o.Size();
        AppendTime(o, event.allDay, occurrence.start);
        ends[count++] = o.Size();
        AppendJsonString(o, event.title);
        ends[count++] = o.Size();
        AppendJsonString(o, event.uid);
        ends[count++] = o.Size();
        AppendJsonInt(o, event.updated);
        ends[count++] = o.Size();
        if (!first_) out_.Put(',');
        first_ = false;
        if (singleShaped_ && singleCalendar_ == rowCalendar_ && EventJsonAlikeBeyondOwn(event, single_)) {
            CopyAround(singleBegin_, singleEnd_, singleOwn_, ends);
            return;
        }

        std::array<JsonTextMember, 20>& members = members_;
        std::size_t n = 0;
        auto own = [&](std::size_t i) {
            singleOwn_[i] = Placed{n, ends[i] - (i ? ends[i - 1] : 0)};
            members[n++] = JsonTextMember{kSingleOwn[i], o.View(i ? ends[i - 1] : 0, ends[i])};
        };
        for (std::size_t r = 0; r < rowBeforeItem_; ++r) members[n++] = rowViews_[r];
        for (std::size_t i = 0; i < kSingleOwnBeforeRow; ++i) own(i);
        members[n++] = JsonTextMember{"instanceStart", "null"};  // the same for every single event
        for (std::size_t r = rowBeforeItem_; r < rowCount_; ++r) members[n++] = rowViews_[r];
        for (std::size_t i = kSingleOwnBeforeRow; i < kSingleOwn.size(); ++i) own(i);

        std::array<std::size_t, 20> placed;
        singleBegin_ = out_.Size();
        AppendEventJson(out_, event, std::span(members.data(), n), std::span(placed.data(), n));
        singleEnd_ = out_.Size();
        for (Placed& p : singleOwn_) p.at = placed[p.at];
        AssignEventJsonBeyondOwn(single_, event);
        singleCalendar_ = rowCalendar_;
        singleShaped_ = true;
    }

    // The item whose own member texts end at ends in item_ (one after the
    // other, in key order), as a copy of the item at [begin, end) of out_
    // with those members, placed at own, replaced. A text as long as the one
    // it replaces is written over the copy, so the copy breaks only where
    // lengths differ: most items are one copy and a few small writes.
    void CopyAround(std::size_t begin, std::size_t end, std::span<const Placed> own,
                    std::span<const std::size_t> ends) {
        std::size_t size = end - begin + ends[own.size() - 1];  // the new texts follow one another from 0
        for (const Placed& replaced : own) size -= replaced.length;
        char* p = out_.Grow(size);
        const char* from = out_.View(0, 0).data();  // after the growth, which may move the text
        const char* texts = item_.View(0, 0).data();
        struct Overwrite {
            char* at;
            std::size_t text, length;
        };
        std::array<Overwrite, kSingleOwn.size()> overwrites;
        std::size_t overwriteCount = 0;
        std::size_t run = begin;  // where the copy not yet made begins
        std::size_t textBegin = 0;
        for (std::size_t i = 0; i < own.size(); ++i) {
            const std::size_t length = ends[i] - textBegin;
            if (length == own[i].length) {
                overwrites[overwriteCount++] = Overwrite{p + (own[i].at - run), textBegin, length};
            } else {
                std::memcpy(p, from + run, own[i].at - run);
                p += own[i].at - run;
                CopyBytes(p, texts + textBegin, length);
                p += length;
                run = own[i].at + own[i].length;
            }
            textBegin = ends[i];
        }
        std::memcpy(p, from + run, end - run);
        for (std::size_t i = 0; i < overwriteCount; ++i) {
            CopyBytes(overwrites[i].at, texts + overwrites[i].text, overwrites[i].length);
        }
    }

    // A series' items are copies of the row's first item: the event's
    // members are not written again.
    void CopyShaped(const std::array<std::size_t, 8>& ends) {
        CopyAround(shapedBegin_, shapedEnd_, own_, std::span(ends.data(), own_.size()));
    }

    // A listing's times fall on few days, so each day's date is kept once
    // written and only the time of day is written anew.
    void AppendTime(JsonBuffer& o, bool allDay, int64_t t) {
        constexpr int64_t kYear10000 = 253402300800;  // from there on dates are not 10 bytes
        if (t < 0 || t >= kYear10000) {
            char* p = o.Grow(kMaxTimeTextLength + 3);
            p[0] = '"';
            const std::size_t n = WriteTimeText(p + 1, allDay, t);
            p[n + 1] = '"';
            o.GiveBack(kMaxTimeTextLength + 1 - n);
            return;
        }
        const int64_t day = t / kDay;
        DateText& date = dates_[static_cast<std::size_t>(day) % dates_.size()];
        if (date.day != day) {
            WriteDate(date.text, day * kDay);
            date.day = day;
        }
        char* p = o.Grow(22);
        p[0] = '"';
        std::memcpy(p + 1, date.text, 10);
        if (allDay) {
            p[11] = '"';
            o.GiveBack(10);
            return;
        }
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930"
            "31323334353637383940414243444546474849505152535455565758596061";
        const unsigned rest = static_cast<unsigned>(t - day * kDay);
        const unsigned hour = rest / 3600, minute = rest % 3600 / 60, second = rest % 60;
        char* time = p + 11;
        time[0] = 'T';
        std::memcpy(time + 1, kPairs + 2 * hour, 2);
        time[3] = ':';
        std::memcpy(time + 4, kPairs + 2 * minute, 2);
        time[6] = ':';
        std::memcpy(time + 7, kPairs + 2 * second, 2);
        time[9] = 'Z';
        time[10] = '"';
    }
    JsonBuffer& out_;
    // Scratch texts of the row's and the item's own members, kept between
    // items; the views into them last until their next write.
    std::string rowText_, itemText_;
    JsonBuffer row_{rowText_}, item_{itemText_};
    std::array<Span, 10> rowMembers_{};
    std::array<JsonTextMember, 10> rowViews_{};
    std::array<JsonTextMember, 20> members_;  // of the item being written, kept to spare its setting up
    std::size_t rowCount_ = 0;
    std::size_t rowBeforeItem_ = 0;
    const Calendar* rowCalendar_ = nullptr;  // of the row last given to Row
    bool plainRow_ = false;                  // that row's members were all its calendar's
    // The first item of the current row, in out_, and where its own members
    // went; shaped_ is the row's event once that item is written.
    const Event* shaped_ = nullptr;
    std::size_t shapedBegin_ = 0, shapedEnd_ = 0;
    std::array<Placed, 4> own_{};
    // The last single event's item written in full, in out_, where its own
    // members went, and the event and calendar it was written from.
    std::size_t singleBegin_ = 0, singleEnd_ = 0;
    std::array<Placed, kSingleOwn.size()> singleOwn_{};
    Event single_;
    const Calendar* singleCalendar_ = nullptr;
    bool singleShaped_ = false;
    bool first_ = true;
    struct DateText {
        int64_t day = -1;
        char text[kMaxTimeTextLength + 1] = {};
    };
    std::array<DateText, 64> dates_;  // by day, more than a month's worth
};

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

const std::vector<Event> kNoOverrides;

const std::vector<Event>& OverridesOf(const std::unordered_map<std::string, std::vector<Event>>& byMaster,
                                      const Event& row) {
    if (row.rrule.empty()) return kNoOverrides;
    auto it = byMaster.find(row.id);
    return it != byMaster.end() ? it->second : kNoOverrides;
}

// The rows of a range in the query's order, without keeping the single
// events: the repeating masters, which come first, are kept until the first
// other row and then handed to master with their overrides, read in one
// batch; every other row goes to single as it is read. Both run with the Db
// mutex held. Returns the number of masters; mastersHint is reserved for them.
std::size_t VisitRangeRows(Db& db, const std::set<std::string>& calendarIds, int64_t from, int64_t to,
                           std::size_t mastersHint,
                           const std::function<void(const Event&, const std::vector<Event>&)>& master,
                           const std::function<void(const Event&)>& single) {
    std::vector<Event> masters;
    masters.reserve(mastersHint);
    std::size_t count = 0;
    auto handOver = [&] {
        count += masters.size();
        const auto overrides = OverridesByMaster(db, masters);
        for (const Event& m : masters) master(m, OverridesOf(overrides, m));
        masters.clear();
    };
    db.VisitEventsForRange(calendarIds, from, to, [&](const Event& row) {
        if (!row.rrule.empty()) {
            masters.push_back(row);
            return;
        }
        if (!masters.empty()) handOver();
        single(row);
    });
    if (!masters.empty()) handOver();
    return count;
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

// The store keeps series_end wherever the event service can run.
[[maybe_unused]] const bool kSeriesEndInstalled = (InstallSeriesEnd(), true);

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
    std::string text;
    {
        JsonBuffer buffer(text);
        OccurrenceWriter writer(buffer);
        writer.Row(event, calendar);
        writer.Item(event, occurrence);
    }
    return ParseOwnJson(text);
}

json EventService::ListEvents(const json& params) { return ParseOwnJson(ListEventsText(params)); }

std::string EventService::ListEventsText(const json& params) {
    std::string text;
    {
        JsonBuffer out(text);
        WriteListing(params, out);
    }
    return text;
}

json EventService::ListEventsPrewritten(const json& params) {
    std::vector<std::uint8_t> bytes;
    {
        JsonBuffer out(bytes);
        WriteListing(params, out);
    }
    return PrewrittenJson(std::move(bytes));
}

void EventService::WriteListing(const json& params, JsonBuffer& buffer) {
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

    if (included.empty()) {
        buffer.Append("[]");
        return;
    }
    const std::size_t begin = buffer.Size();
    // Items take 600-700 bytes; what is reserved and not used is never touched.
    const std::size_t lastSize = listingSize_.load(std::memory_order_relaxed);
    buffer.Reserve(lastSize + lastSize / 4 + 64 * 1024);
    buffer.Put('[');
    std::size_t mastersListed = 0;
    {
    OccurrenceWriter writer(buffer);
    const Calendar* rowCalendar = nullptr;
    auto calendarOf = [&](const Event& row) {
        if (rowCalendar == nullptr || rowCalendar->id != row.calendarId) {
            auto it = calendars.find(row.calendarId);
            rowCalendar = it != calendars.end() ? &it->second : nullptr;
        }
        return rowCalendar;
    };
    mastersListed = VisitRangeRows(
        db_, included, from, to, listingMasters_.load(std::memory_order_relaxed),
        [&](const Event& master, const std::vector<Event>& overrides) {
            const Calendar* calendar = calendarOf(master);
            const Event* rowOf = nullptr;
            for (const Occurrence& occurrence : ExpandEvent(master, overrides, from, to)) {
                // An override's items carry the override's members.
                if (occurrence.event != rowOf) {
                    rowOf = occurrence.event;
                    writer.Row(*rowOf, calendar);
                }
                writer.Item(*rowOf, occurrence);
            }
        },
        [&](const Event& row) {
            if (const std::optional<Occurrence> occurrence = SingleOccurrence(row, from, to)) {
                writer.Row(row, calendarOf(row));
                writer.Item(row, *occurrence);
            }
        });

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
                writer.Row(item, &calendar);
                writer.Item(item, occurrence, &holiday);
            }
        }
    }
    buffer.Put(']');
    }
    listingSize_.store(buffer.Size() - begin, std::memory_order_relaxed);
    listingMasters_.store(mastersListed, std::memory_order_relaxed);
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
    ExpandReminderRows(from, to, false, [&result](const Occurrence& o) {
        result.push_back(ReminderOccurrence{o.start, o.end, o.originalStart, *o.event});
    });
    return result;
}

bool EventService::VisitReminderOccurrences(int64_t from, int64_t to,
                                            const std::function<void(const Occurrence&)>& visit) {
    return ExpandReminderRows(from, to, true, visit);
}

bool EventService::ExpandReminderRows(int64_t from, int64_t to, bool onlyWithReminders,
                                      const std::function<void(const Occurrence&)>& visit) {
    std::set<std::string> ids;
    for (const Calendar& calendar : db_.ListCalendars("")) {
        if (calendar.reminderEnabled) ids.insert(calendar.id);
    }
    if (ids.empty()) return true;
    bool whole = true;
    // Most events have no reminder; a series is expanded when the master or
    // one of its overrides has one.
    const std::size_t masters = VisitRangeRows(
        db_, ids, from, to, reminderMasters_.load(std::memory_order_relaxed),
        [&](const Event& master, const std::vector<Event>& own) {
            if (onlyWithReminders && master.reminders.empty() &&
                std::none_of(own.begin(), own.end(), [](const Event& o) { return !o.reminders.empty(); })) {
                return;
            }
            const std::vector<Occurrence> occurrences = ExpandEvent(master, own, from, to);
            // A series at the cap may go on past it, and one stepping by
            // seconds is walked within the window only.
            if (occurrences.size() >= kMaxGeneratedOccurrences) whole = false;
            else if (const auto rule = RecurrenceRule::Parse(master.rrule); rule && rule->freq == kFreqSecondly) whole = false;
            for (const Occurrence& o : occurrences) {
                if (!onlyWithReminders || !o.event->reminders.empty()) visit(o);
            }
        },
        [&](const Event& row) {
            if (onlyWithReminders && row.reminders.empty()) return;
            if (const std::optional<Occurrence> o = SingleOccurrence(row, from, to)) visit(*o);
        });
    reminderMasters_.store(masters, std::memory_order_relaxed);
    return whole;
}

}  // namespace qv
