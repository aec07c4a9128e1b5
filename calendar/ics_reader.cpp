// calendar/ics_reader.cpp - iCalendar text to components, events and tasks.
//
// One pass over the text. IcsParseCalendar does not build the whole tree: each
// VEVENT and VTODO directly inside a top-level VCALENDAR is converted when it
// ends and then dropped, which keeps a 100,000-event feed to a fraction of the
// memory a tree would take. The result is what converting the full tree would
// give (see the note on X-WR-TIMEZONE in CalendarBuilder).

#include "calendar/ics_reader.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "calendar/ics_time_zone.h"
#include "calendar/ics_writer.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/id.h"
#include "foundation/meeting_url.h"
#include "foundation/text.h"

namespace qv {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AssignUpper(std::string& out, std::string_view text) {
    out.assign(text.data(), text.size());
    for (char& c : out) c = UpperAscii(c);
}

// Case-insensitive equality with a lower-case ASCII word.
bool EqualsNoCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(text[i]) != lowerWord[i]) return false;
    return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimView(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) ++b;
    while (e > b && IsSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Digits(std::string_view s, size_t at, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count; ++i) n = n * 10 + (s[at + i] - '0');
    return n;
}

// ParseDateTime with a fast path for the three basic forms every client writes
// ("20240510", "20240510T090000", "20240510T090000Z"); anything else goes
// through the general reader, which gives the same answer for these forms.
std::optional<int64_t> ReadDateTime(std::string_view text, bool* isDate, bool* isUtc) {
    const size_t n = text.size();
    if (n == 8 || n == 15 || n == 16) {
        bool fast = true;
        for (size_t i = 0; i < 8 && fast; ++i) fast = IsDigit(text[i]);
        if (fast && n > 8) {
            fast = text[8] == 'T' || text[8] == 't';
            for (size_t i = 9; i < 15 && fast; ++i) fast = IsDigit(text[i]);
            if (fast && n == 16) fast = text[15] == 'Z' || text[15] == 'z';
        }
        if (fast) {
            int64_t days = DaysFromCivil(Digits(text, 0, 4), Digits(text, 4, 2), Digits(text, 6, 2));
            int64_t seconds = days * 86400;
            if (n > 8)
                seconds += int64_t{Digits(text, 9, 2)} * 3600 + Digits(text, 11, 2) * 60 + Digits(text, 13, 2);
            if (isDate) *isDate = n == 8;
            if (isUtc) *isUtc = n == 16;
            return seconds;
        }
    }
    return ParseDateTime(std::string(text), isDate, isUtc);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

const std::string* Param(const IcsProperty& p, const char* name) {
    auto it = p.params.find(name);
    return it == p.params.end() ? nullptr : &it->second;
}

// The zone a local value of this property is read in: TZID without a leading
// "/", else the default zone. An empty TZID counts as none.
std::string_view ZoneOf(const IcsProperty& p, const std::string& defaultZone, bool* usedDefault) {
    std::string_view zone;
    if (const std::string* tzid = Param(p, "TZID"); tzid && !tzid->empty()) {
        zone = *tzid;
    } else {
        zone = defaultZone;
        if (usedDefault) *usedDefault = true;
    }
    if (!zone.empty() && zone.front() == '/') zone.remove_prefix(1);
    return zone;
}

// Zones of one file that no name lookup knows, by TZID, resolved from the
// file's VTIMEZONE of that TZID: the listed zone with the same rules, else the
// VTIMEZONE's own rules, the events then kept as UTC instants.
struct FileZone {
    std::string tz;                     // the zone events keep: an IANA id, "Etc/UTC" for own rules
    std::optional<IcsZoneRules> rules;  // set when no listed zone matched
};
using FileZones = std::map<std::string, FileZone, std::less<>>;

// A local value of `zone` as UTC; `unknown` set when no lookup knows the
// zone (it then converts in the system zone, as LocalToUtc does).
int64_t ConvertLocal(const std::string& zone, int64_t local, const FileZones* zones, bool* unknown) {
    if (zones) {
        if (auto it = zones->find(zone); it != zones->end())
            return it->second.rules ? it->second.rules->LocalToUtc(local) : LocalToUtc(it->second.tz, local);
    }
    if (unknown && !*unknown && !IsKnownTimeZone(zone)) *unknown = true;
    return LocalToUtc(zone, local);
}

int64_t ParseDateTimeImpl(const IcsProperty& p, bool* isDateOut, std::string* zoneOut,
                          const std::string& defaultZone, bool* readable, bool* usedDefault,
                          const FileZones* zones = nullptr, bool* unknownZone = nullptr) {
    if (isDateOut) *isDateOut = false;
    if (readable) *readable = false;
    std::string_view value = p.value;
    if (size_t comma = value.find(','); comma != std::string_view::npos) value = value.substr(0, comma);
    bool isDate = false, isUtc = false;
    std::optional<int64_t> read = ReadDateTime(value, &isDate, &isUtc);
    if (const std::string* type = Param(p, "VALUE"); type && EqualsNoCase(*type, "date")) {
        // VALUE=DATE beside a date-time: keep the date alone, as all-day
        // items are stored at midnight.
        if (read && !isDate) *read = FloorDays(*read) * 86400;
        isDate = true;
    }
    if (isDateOut) *isDateOut = isDate;
    if (!read) return 0;
    if (readable) *readable = true;
    if (isDate || isUtc) return *read;
    std::string zone(ZoneOf(p, defaultZone, usedDefault));
    int64_t utc = ConvertLocal(zone, *read, zones, unknownZone);
    if (zoneOut) {
        if (zones) {
            if (auto it = zones->find(zone); it != zones->end()) zone = it->second.tz;
        }
        *zoneOut = std::move(zone);
    }
    return utc;
}

std::vector<int64_t> ParseExdatesImpl(const IcsProperty& p, bool allDay, const std::string& defaultZone,
                                      bool* usedDefault, const FileZones* zones = nullptr,
                                      bool* unknownZone = nullptr) {
    std::vector<int64_t> out;
    std::optional<std::string> zone;  // resolved on the first local item
    std::string_view rest = p.value;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view item = TrimView(rest.substr(0, comma));
        bool isDate = false, isUtc = false;
        if (std::optional<int64_t> v = ReadDateTime(item, &isDate, &isUtc)) {
            if (allDay) {
                out.push_back(FloorDays(*v) * 86400);
            } else if (isDate || isUtc) {
                out.push_back(*v);
            } else {
                if (!zone) zone = std::string(ZoneOf(p, defaultZone, usedDefault));
                out.push_back(ConvertLocal(*zone, *v, zones, unknownZone));
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

// Splits a TEXT list at the commas that are not escaped, so that "a\,b" stays
// one item.
std::vector<std::string_view> SplitTextList(std::string_view text) {
    std::vector<std::string_view> items;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == ',') {
            items.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    items.push_back(text.substr(begin));
    return items;
}

std::string UnescapeView(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += (next == 'n' || next == 'N') ? '\n' : next;
        } else {
            out += c;
        }
    }
    return out;
}

struct VeventInfo {
    bool startReadable = false;
    bool usedDefaultZone = false;  // some local time was read in the default zone
    bool unknownZone = false;      // some local time named a zone no lookup knows
};

Event EventFromVevent(const IcsComponent& c, const std::string& defaultZone, VeventInfo* info,
                      const FileZones* zones = nullptr) {
    // One pass to find the properties, then the fields in their fixed order
    // (the end, exclusions and alarms need the start; attendees the organizer).
    const IcsProperty *uid = nullptr, *summary = nullptr, *location = nullptr, *description = nullptr,
                      *dtstart = nullptr, *dtend = nullptr, *duration = nullptr, *rrule = nullptr,
                      *recurrenceId = nullptr, *status = nullptr, *transp = nullptr, *busy = nullptr,
                      *klass = nullptr, *color = nullptr, *url = nullptr, *organizer = nullptr,
                      *lastModified = nullptr;
    std::vector<const IcsProperty*> exdates, categories, attendees;
    auto first = [](const IcsProperty*& slot, const IcsProperty& p) {
        if (!slot) slot = &p;
    };
    for (const IcsProperty& p : c.properties) {
        const std::string& n = p.name;
        switch (n.empty() ? '\0' : n[0]) {
        case 'A': if (n == "ATTENDEE") attendees.push_back(&p); break;
        case 'C':
            if (n == "CATEGORIES") categories.push_back(&p);
            else if (n == "CLASS") first(klass, p);
            else if (n == "COLOR") first(color, p);
            break;
        case 'D':
            if (n == "DTSTART") first(dtstart, p);
            else if (n == "DTEND") first(dtend, p);
            else if (n == "DESCRIPTION") first(description, p);
            else if (n == "DURATION") first(duration, p);
            break;
        case 'E': if (n == "EXDATE") exdates.push_back(&p); break;
        case 'L':
            if (n == "LOCATION") first(location, p);
            else if (n == "LAST-MODIFIED") first(lastModified, p);
            break;
        case 'O': if (n == "ORGANIZER") first(organizer, p); break;
        case 'R':
            if (n == "RRULE") first(rrule, p);
            else if (n == "RECURRENCE-ID") first(recurrenceId, p);
            break;
        case 'S':
            if (n == "SUMMARY") first(summary, p);
            else if (n == "STATUS") first(status, p);
            break;
        case 'T': if (n == "TRANSP") first(transp, p); break;
        case 'U':
            if (n == "UID") first(uid, p);
            else if (n == "URL") first(url, p);
            break;
        case 'X': if (n == "X-MICROSOFT-CDO-BUSYSTATUS") first(busy, p); break;
        default: break;
        }
    }

    VeventInfo local;
    if (!info) info = &local;
    Event e;
    if (uid) e.uid = IcsStripControls(uid->value);
    if (summary) e.title = IcsUnescapeText(summary->value);
    if (location) e.location = IcsUnescapeText(location->value);
    if (description) e.description = IcsUnescapeText(description->value);
    if (dtstart) {
        std::string zone;
        e.start = ParseDateTimeImpl(*dtstart, &e.allDay, &zone, defaultZone, &info->startReadable,
                                    &info->usedDefaultZone, zones, &info->unknownZone);
        e.tz = WindowsToIana(zone);
    }
    if (dtend) {
        e.end = ParseDateTimeImpl(*dtend, nullptr, nullptr, defaultZone, nullptr, &info->usedDefaultZone, zones,
                                  &info->unknownZone);
    } else if (duration) {
        e.end = SaturatingAdd(e.start, IcsParseDuration(duration->value));
    } else {
        e.end = e.allDay ? e.start + 86400 : e.start;
    }
    if (e.end < e.start) e.end = e.start;
    if (rrule) e.rrule = IcsStripControls(rrule->value);
    for (const IcsProperty* p : exdates) {
        std::vector<int64_t> more =
            ParseExdatesImpl(*p, e.allDay, defaultZone, &info->usedDefaultZone, zones, &info->unknownZone);
        e.exdates.insert(e.exdates.end(), more.begin(), more.end());
    }
    // An override needs the series it belongs to and the start it replaces
    // (0 means none); without either the component stays a single event, so
    // that writing it out and reading it back keeps it.
    if (recurrenceId && !e.uid.empty()) {
        bool readable = false;
        const int64_t original = ParseDateTimeImpl(*recurrenceId, nullptr, nullptr, defaultZone, &readable,
                                                   &info->usedDefaultZone, zones, &info->unknownZone);
        if (readable && original != 0) {
            e.originalStart = original;
            e.masterId = e.uid;
        }
    }
    if (status && EqualsNoCase(TrimView(status->value), "cancelled")) e.cancelled = true;
    if (transp && EqualsNoCase(TrimView(transp->value), "transparent")) e.showAs = "free";
    if (busy) {
        std::string_view v = TrimView(busy->value);
        if (EqualsNoCase(v, "free")) e.showAs = "free";
        else if (EqualsNoCase(v, "tentative")) e.showAs = "tentative";
        else if (EqualsNoCase(v, "oof")) e.showAs = "oof";
        else e.showAs = "busy";
    }
    if (klass) {
        std::string_view v = TrimView(klass->value);
        if (EqualsNoCase(v, "private")) e.visibility = "private";
        else if (EqualsNoCase(v, "confidential")) e.visibility = "confidential";
        else if (EqualsNoCase(v, "public")) e.visibility = "public";
        else e.visibility = "default";
    }
    if (color) {
        // Only a hex colour: the value reaches the page's styles.
        std::string v = Trim(color->value);
        if (IsIcsColor(v)) e.color = std::move(v);
    }
    if (url) e.meetingUrl = ExtractMeetingUrl(IcsStripControls(url->value));
    for (const IcsProperty* p : categories) {
        for (std::string_view item : SplitTextList(p->value)) {
            item = TrimView(item);
            if (!item.empty()) e.categories.push_back(UnescapeView(item));
        }
    }
    if (organizer) e.organizer = IcsStripMailto(IcsStripControls(organizer->value));
    const std::string organizerLower = ToLower(e.organizer);
    for (const IcsProperty* p : attendees) {
        Attendee a;
        a.email = IcsStripMailto(IcsStripControls(p->value));
        if (const std::string* cn = Param(*p, "CN")) a.name = *cn;
        if (const std::string* partstat = Param(*p, "PARTSTAT")) {
            if (EqualsNoCase(*partstat, "accepted")) a.response = "accepted";
            else if (EqualsNoCase(*partstat, "declined")) a.response = "declined";
            else if (EqualsNoCase(*partstat, "tentative")) a.response = "tentative";
        }
        if (const std::string* role = Param(*p, "ROLE"); role && EqualsNoCase(*role, "opt-participant"))
            a.required = false;
        a.organizer = !e.organizer.empty() && ToLower(a.email) == organizerLower;
        e.attendees.push_back(std::move(a));
    }
    if (lastModified) {
        if (std::optional<int64_t> t = ReadDateTime(TrimView(lastModified->value), nullptr, nullptr))
            e.updated = *t;
    }
    for (const IcsComponent& alarm : c.children) {
        if (alarm.name != "VALARM") continue;
        const IcsProperty* trigger = nullptr;
        for (const IcsProperty& p : alarm.properties)
            if (p.name == "TRIGGER") {
                trigger = &p;
                break;
            }
        if (!trigger) continue;
        if (const std::string* type = Param(*trigger, "VALUE"); type && EqualsNoCase(*type, "date-time")) {
            if (std::optional<int64_t> at = ReadDateTime(TrimView(trigger->value), nullptr, nullptr))
                e.reminders.push_back(ClampToInt32(SaturatingAdd(e.start, -*at) / 60));
        } else {
            e.reminders.push_back(ClampToInt32(IcsParseDuration(trigger->value) / -60));
        }
    }
    e.id = NewId();
    return e;
}

// Logical lines of a text: LF-split, one trailing CR dropped, the byte-order
// mark of the first line dropped, continuation lines joined, empty lines gone.
class LogicalLines {
public:
    explicit LogicalLines(const std::string& text) : text_(text) {}

    bool Next(std::string& out) {
        while (pos_ <= text_.size()) {
            size_t nl = text_.find('\n', pos_);
            size_t end = nl == std::string_view::npos ? text_.size() : nl;
            std::string_view line = text_.substr(pos_, end - pos_);
            pos_ = nl == std::string_view::npos ? text_.size() + 1 : nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (first_) {
                first_ = false;
                if (line.size() > 2 && static_cast<unsigned char>(line[0]) == 0xEF) line.remove_prefix(3);
            }
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                current_.append(line.data() + 1, line.size() - 1);
                continue;
            }
            bool ready = !current_.empty();
            if (ready) out.swap(current_);
            current_.assign(line.data(), line.size());
            if (ready) return true;
        }
        if (current_.empty()) return false;
        out.swap(current_);
        current_.clear();
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
    bool first_ = true;
    std::string current_;  // the logical line being joined
};

// A parameter value as RFC 6868 decodes it ("^^", "^n", "^'"), without the
// control characters no parameter may hold (TAB aside); CN and TZID lose
// double quotes too, as those could not be written back inside quotes.
std::string ParamText(std::string_view raw, bool dropQuotes) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '^' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '^' || next == 'n' || next == '\'') {
                c = next == 'n' ? '\n' : next == '\'' ? '"' : '^';
                ++i;
            }
        }
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F || (dropQuotes && c == '"')) continue;
        out += c;
    }
    return out;
}

void ParseContentLineInto(std::string_view line, IcsProperty& out) {
    out.params.clear();
    size_t colon = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    std::string_view head = line.substr(0, colon);
    if (colon == std::string_view::npos) out.value.clear();
    else out.value.assign(line.data() + colon + 1, line.size() - colon - 1);

    // Head pieces at unquoted ";", quotes removed.
    std::string piece;
    bool isName = true;
    quoted = false;
    auto finish = [&]() {
        if (isName) {
            isName = false;
            size_t dot = piece.find('.');
            std::string_view name = piece;
            if (dot != std::string::npos) name.remove_prefix(dot + 1);
            AssignUpper(out.name, name);
        } else if (size_t eq = piece.find('='); eq != std::string::npos) {
            std::string key;
            AssignUpper(key, std::string_view(piece).substr(0, eq));
            const bool dropQuotes = key == "CN" || key == "TZID";
            out.params[std::move(key)] = ParamText(std::string_view(piece).substr(eq + 1), dropQuotes);
        }
        piece.clear();
    };
    for (char c : head) {
        if (c == '"') quoted = !quoted;
        else if (c == ';' && !quoted) finish();
        else piece += c;
    }
    finish();
}

size_t CountLinesStarting(std::string_view text, std::string_view prefix) {
    size_t count = 0;
    for (size_t pos = 0; pos < text.size();) {
        if (text.compare(pos, prefix.size(), prefix) == 0) ++count;
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return count;
}

bool IsVeventOrVtodo(const std::string& name) { return name == "VEVENT" || name == "VTODO"; }

// The calendar components read from a VCALENDAR; the rest is counted past.
bool IsKeptChild(const std::string& name) { return IsVeventOrVtodo(name) || name == "VTIMEZONE"; }

// A TZID as a zone name: trimmed, without a leading "/" (as ZoneOf reads it).
std::string ZoneNameOf(const std::string& tzid) {
    std::string name = Trim(tzid);
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

// Builds the calendar while the lines stream by.
//
// X-WR-TIMEZONE: a VCALENDAR's floating times are read in the zone it names,
// even when the property comes after the events. Events are converted as soon
// as they end, in the zone known so far; the few that read a floating time
// before the calendar named its zone keep their component and are converted
// again when the calendar ends, if the zone turned out different.
class CalendarBuilder {
public:
    IcsCalendar Build(const std::string& text) {
        // Reserving the events up front spares the copies (and the double
        // footprint) of a growing vector. The count of BEGIN:VEVENT lines is
        // capped so that a file of nothing but such lines reserves no more
        // than real events of its size would need.
        result_.events.reserve(std::min(CountLinesStarting(text, "BEGIN:VEVENT"), text.size() / 128));
        LogicalLines lines(text);
        std::string line;
        IcsProperty prop;
        while (lines.Next(line)) {
            ParseContentLineInto(line, prop);
            if (prop.name == "BEGIN") Begin(prop.value);
            else if (prop.name == "END") End();
            else if (discard_ == 0 && !open_.empty()) Property(std::move(prop));
        }
        if (!open_.empty()) {  // an unterminated calendar gives nothing
            result_.events.resize(calendar_.firstEvent);
            result_.tasks.resize(calendar_.firstTask);
        }
        return std::move(result_);
    }

private:
    void Begin(const std::string& value) {
        std::string name;
        AssignUpper(name, value);
        // Only top-level VCALENDARs and their VEVENT, VTODO and VTIMEZONE
        // children (with whatever they hold) are read; everything else is
        // counted past.
        if (discard_ > 0 || open_.size() >= static_cast<size_t>(kIcsMaxDepth) ||
            (open_.empty() && name != "VCALENDAR") || (open_.size() == 1 && !IsKeptChild(name))) {
            ++discard_;
            return;
        }
        if (open_.empty()) {
            calendar_ = OpenCalendar{};
            calendar_.zone = result_.timeZone;
            calendar_.firstEvent = result_.events.size();
            calendar_.firstTask = result_.tasks.size();
        }
        open_.push_back(IcsComponent{std::move(name), {}, {}});
    }

    void End() {
        if (discard_ > 0) {
            --discard_;
            return;
        }
        if (open_.empty()) return;
        IcsComponent done = std::move(open_.back());
        open_.pop_back();
        if (open_.size() >= 2) {
            open_.back().children.push_back(std::move(done));
        } else if (open_.size() == 1) {
            ChildEnded(std::move(done));
        } else {
            CalendarEnded(done);
        }
    }

    void Property(IcsProperty&& prop) {
        if (open_.size() == 1 && !calendar_.zoneNamed && prop.name == "X-WR-TIMEZONE") {
            calendar_.zoneNamed = true;
            calendar_.zone = Trim(prop.value);
        }
        open_.back().properties.push_back(std::move(prop));
    }

    void ChildEnded(IcsComponent&& child) {
        if (child.name == "VTODO") {
            result_.tasks.push_back(IcsTaskFromVtodo(child));
            return;
        }
        if (child.name == "VTIMEZONE") {
            calendar_.vtimezones.push_back(std::move(child));
            return;
        }
        VeventInfo info;
        Event e = EventFromVevent(child, calendar_.zone, &info);
        if (!info.startReadable) {
            ++calendar_.skipped;
            return;
        }
        if ((info.usedDefaultZone && !calendar_.zoneNamed) || info.unknownZone)
            calendar_.unsettled.push_back({result_.events.size(), std::move(child), info.unknownZone});
        result_.events.push_back(std::move(e));
    }

    // The file's own zones for the TZIDs that its unsettled events name and
    // no lookup knows, over the years those events span.
    FileZones ResolveFileZones() const {
        FileZones zones;
        std::map<std::string, const IcsComponent*, std::less<>> byTzid;
        for (const IcsComponent& vtz : calendar_.vtimezones) {
            for (const IcsProperty& p : vtz.properties) {
                if (p.name == "TZID") {
                    byTzid.emplace(ZoneNameOf(p.value), &vtz);
                    break;
                }
            }
        }
        if (byTzid.empty()) return zones;
        std::map<std::string, std::pair<int32_t, int32_t>, std::less<>> spans;  // first and last year
        for (const Unsettled& u : calendar_.unsettled) {
            if (!u.unknownZone) continue;
            for (const IcsProperty& p : u.source.properties) {
                if (p.name != "DTSTART" && p.name != "DTEND" && p.name != "RECURRENCE-ID" && p.name != "EXDATE")
                    continue;
                const std::string zone(ZoneOf(p, calendar_.zone, nullptr));
                if (!byTzid.count(zone) || IsKnownTimeZone(zone)) continue;
                std::string_view value = p.value;
                if (size_t comma = value.find(','); comma != std::string_view::npos) value = value.substr(0, comma);
                bool isDate = false, isUtc = false;
                const std::optional<int64_t> t = ReadDateTime(TrimView(value), &isDate, &isUtc);
                if (!t || isDate || isUtc) continue;
                int32_t y = 0, m = 0, d = 0;
                CivilFromDays(FloorDays(*t), y, m, d);
                auto [it, added] = spans.emplace(zone, std::make_pair(y, y));
                if (!added) {
                    it->second.first = std::min(it->second.first, y);
                    it->second.second = std::max(it->second.second, y);
                }
            }
        }
        // Matching looks through every listed zone; a file with more zones
        // than any calendar has keeps the rest in their own rules.
        constexpr size_t kMaxMatchedZones = 64;
        size_t matched = 0;
        for (const auto& [zone, span] : spans) {
            IcsZoneRules rules = IcsZoneRules::FromVtimezone(*byTzid.at(zone), span.first, span.second);
            if (rules.Empty()) continue;  // nothing to go by: the system zone, as before
            std::string listed = matched++ < kMaxMatchedZones ? rules.MatchingZone() : std::string();
            if (!listed.empty()) {
                zones.emplace(zone, FileZone{std::move(listed), std::nullopt});
            } else {
                zones.emplace(zone, FileZone{"Etc/UTC", std::move(rules)});
            }
        }
        return zones;
    }

    void CalendarEnded(const IcsComponent& cal) {
        const IcsProperty *calName = nullptr, *name = nullptr, *desc = nullptr, *apple = nullptr,
                          *color = nullptr;
        for (const IcsProperty& p : cal.properties) {
            const IcsProperty** slot = nullptr;
            if (p.name == "X-WR-CALNAME") slot = &calName;
            else if (p.name == "NAME") slot = &name;
            else if (p.name == "X-WR-CALDESC") slot = &desc;
            else if (p.name == "X-APPLE-CALENDAR-COLOR") slot = &apple;
            else if (p.name == "COLOR") slot = &color;
            if (slot && !*slot) *slot = &p;
        }
        if (calName) result_.name = IcsUnescapeText(calName->value);
        else if (name && result_.name.empty()) result_.name = IcsUnescapeText(name->value);
        if (desc) result_.description = IcsUnescapeText(desc->value);
        std::string appleColor = apple ? Trim(apple->value) : std::string();
        if (IsIcsColor(appleColor)) {
            result_.color = appleColor.substr(0, 7);
        } else if (color && result_.color.empty()) {
            std::string v = Trim(color->value);
            if (IsIcsColor(v)) result_.color = std::move(v);
        }
        result_.timeZone = calendar_.zone;

        const FileZones zones = ResolveFileZones();
        for (const Unsettled& u : calendar_.unsettled) {
            if (calendar_.zoneNamed || (u.unknownZone && !zones.empty()))
                result_.events[u.index] = EventFromVevent(u.source, calendar_.zone, nullptr, &zones);
        }
        result_.skippedEvents += calendar_.skipped;
        calendar_ = OpenCalendar{};
    }

    struct Unsettled {
        size_t index;         // in result_.events
        IcsComponent source;
        bool unknownZone;     // names a zone that only the file's VTIMEZONE may define
    };

    struct OpenCalendar {
        std::string zone;           // the default zone in effect for its events
        bool zoneNamed = false;     // its own X-WR-TIMEZONE has been read
        size_t firstEvent = 0;      // its first event and task in the result; an
        size_t firstTask = 0;       // unterminated calendar's are cut off at the end
        int32_t skipped = 0;
        std::vector<Unsettled> unsettled;     // converted again when the calendar ends
        std::vector<IcsComponent> vtimezones;
    };

    IcsCalendar result_;
    OpenCalendar calendar_;
    std::vector<IcsComponent> open_;  // open components, outermost first; at most kIcsMaxDepth
    size_t discard_ = 0;              // depth inside components being skipped
};

}  // namespace

std::vector<const IcsProperty*> IcsComponent::FindProperties(const std::string& wanted) const {
    std::vector<const IcsProperty*> found;
    for (const IcsProperty& p : properties)
        if (p.name == wanted) found.push_back(&p);
    return found;
}

IcsProperty IcsParseContentLine(const std::string& line) {
    IcsProperty p;
    ParseContentLineInto(line, p);
    return p;
}

std::vector<IcsComponent> IcsParseComponents(const std::string& text) {
    std::vector<IcsComponent> result;
    std::vector<IcsComponent> open;  // at most kIcsMaxDepth
    size_t tooDeep = 0;              // depth inside components beyond the limit
    LogicalLines lines(text);
    std::string line;
    IcsProperty prop;
    while (lines.Next(line)) {
        ParseContentLineInto(line, prop);
        if (prop.name == "BEGIN") {
            if (tooDeep > 0 || open.size() >= static_cast<size_t>(kIcsMaxDepth)) {
                ++tooDeep;
                continue;
            }
            IcsComponent c;
            AssignUpper(c.name, prop.value);
            open.push_back(std::move(c));
        } else if (prop.name == "END") {
            if (tooDeep > 0) {
                --tooDeep;
            } else if (!open.empty()) {
                IcsComponent done = std::move(open.back());
                open.pop_back();
                (open.empty() ? result : open.back().children).push_back(std::move(done));
            }
        } else if (tooDeep == 0 && !open.empty()) {
            open.back().properties.push_back(std::move(prop));
        }
    }
    return result;
}

IcsCalendar IcsParseCalendar(const std::string& text) { return CalendarBuilder().Build(text); }

std::string IcsUnescapeText(const std::string& text) { return UnescapeView(text); }

std::string IcsStripMailto(const std::string& text) {
    if (StartsWithNoCase(text, "mailto:")) return text.substr(7);
    return text;
}

int64_t IcsParseDuration(const std::string& text) {
    int64_t total = 0, number = 0;
    bool negative = false, timePart = false;
    for (char c : text) {
        int64_t unit = 0;
        switch (c) {
        case '+': case 'P': continue;
        case '-': negative = true; continue;
        case 'T': timePart = true; continue;
        case 'W': unit = 604800; break;
        case 'D': unit = 86400; break;
        case 'H': unit = 3600; break;
        case 'M': unit = timePart ? 60 : 2592000; break;
        case 'S': unit = 1; break;
        default:
            if (IsDigit(c)) number = SaturatingAdd(SaturatingMul(number, 10), c - '0');
            else number = 0;
            continue;
        }
        total = SaturatingAdd(total, SaturatingMul(number, unit));
        number = 0;
    }
    return negative ? (total == INT64_MIN ? INT64_MAX : -total) : total;
}

int64_t IcsParseDateTime(const IcsProperty& property, bool* isDate, std::string* zone,
                         const std::string& defaultZone, bool* readable) {
    return ParseDateTimeImpl(property, isDate, zone, defaultZone, readable, nullptr);
}

std::vector<int64_t> IcsParseExdates(const IcsProperty& property, bool allDay, const std::string& defaultZone) {
    return ParseExdatesImpl(property, allDay, defaultZone, nullptr);
}

Event IcsEventFromVevent(const IcsComponent& component, const std::string& defaultZone) {
    return EventFromVevent(component, defaultZone, nullptr);
}

Task IcsTaskFromVtodo(const IcsComponent& c) {
    Task t;
    t.id = NewId();
    bool haveUid = false, haveSummary = false, haveDescription = false, haveDue = false, haveStatus = false,
         haveCompleted = false;
    for (const IcsProperty& p : c.properties) {
        if (p.name == "UID" && !haveUid) {
            haveUid = true;
            t.remoteId = IcsStripControls(p.value);
        } else if (p.name == "SUMMARY" && !haveSummary) {
            haveSummary = true;
            t.title = IcsUnescapeText(p.value);
        } else if (p.name == "DESCRIPTION" && !haveDescription) {
            haveDescription = true;
            t.notes = IcsUnescapeText(p.value);
        } else if (p.name == "DUE" && !haveDue) {
            haveDue = true;
            // The due date is the date the value names in its own zone: a
            // Seoul 08:00 is still that day, not the UTC day before.
            std::string_view value = p.value;
            if (size_t comma = value.find(','); comma != std::string_view::npos) value = value.substr(0, comma);
            if (std::optional<int64_t> v = ReadDateTime(value, nullptr, nullptr))
                t.due = FloorDays(*v) * 86400;
        } else if (p.name == "STATUS" && !haveStatus) {
            haveStatus = true;
            if (EqualsNoCase(TrimView(p.value), "completed")) t.done = true;
        } else if (p.name == "COMPLETED" && !haveCompleted) {
            haveCompleted = true;
            if (std::optional<int64_t> v = ReadDateTime(TrimView(p.value), nullptr, nullptr)) {
                t.completedAt = *v;
                t.done = true;
            }
        }
    }
    return t;
}

bool IsIcsColor(const std::string& text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        bool hex = IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace qv
