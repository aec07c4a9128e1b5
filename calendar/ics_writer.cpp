// calendar/ics_writer.cpp - events to iCalendar text.

#include "calendar/ics_writer.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "calendar/ics_reader.h"
#include "calendar/time_zone.h"
#include "foundation/civil_time.h"
#include "foundation/text.h"

namespace qv {
namespace {

// Builds iCalendar text from events in layers. IcsVeventBody appends the property lines of one
// event, IcsEventBlocks wraps a master and its overrides in VEVENTs, and IcsCalendarDocument puts
// finished blocks inside a VCALENDAR. BodyZone picks one zone per body, and IcsDateProperty writes
// the body's start, end, exception and recurrence dates with it so that they share one form.
// Values are escaped or stripped of controls first and folded last, since folding adds line breaks
// of its own. DTSTAMP reads the clock, so two writes of one event can differ.
constexpr const char* kCrlf = "\r\n";

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The unsigned parameter matters: as a signed char, UTF-8 bytes from 0x80 up would be negative and
// count as controls.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A parameter value's text: no controls, no double quotes (readers differ on
// them), and "^" doubled as RFC 6868 has it, or "^n" would read as a line break.
std::string ParamText(const std::string& text, bool* needsQuotes) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsControl(c) || c == '"') continue;
        // These characters would end a bare value. The flag is only ever set, never cleared, so
        // the caller must initialise it.
        if (c == ';' || c == ':' || c == ',') *needsQuotes = true;
        if (c == '^') out += '^';
        out += static_cast<char>(c);
    }
    return out;
}

// A parameter value, quoted when it holds ";", ":" or ",".
std::string ParamValue(const std::string& text) {
    bool needsQuotes = false;
    std::string out = ParamText(text, &needsQuotes);
    return needsQuotes ? "\"" + out + "\"" : out;
}

// Changes ASCII letters only, independent of the locale.
std::string UpperTrimmed(const std::string& text) {
    std::string out = Trim(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// RFC 5545 wants UNTIL in UTC whenever DTSTART is a date-time with a zone or
// in UTC; a floating or date UNTIL is read as wall time in the event's zone
// (a date as the end of that day) and rewritten. The other parts stay as
// stored, in their order.
std::string RuleWithUtcUntil(const std::string& rrule, const std::string& zone) {
    std::vector<std::string> parts = Split(rrule, ';');
    bool changed = false;
    for (std::string& part : parts) {
        size_t eq = part.find('=');
        if (eq == std::string::npos || UpperTrimmed(part.substr(0, eq)) != "UNTIL") continue;
        bool isDate = false, isUtc = false;
        std::optional<int64_t> until = ParseDateTime(part.substr(eq + 1), &isDate, &isUtc);
        // An UNTIL that cannot be read, or is in UTC already, stays as stored.
        if (!until || isUtc) continue;
        // A date reads as 00:00, and 86399 seconds more make it 23:59:59. For 20240310 in
        // Asia/Seoul the result is UNTIL=20240310T145959Z.
        int64_t wall = isDate ? *until + 86399 : *until;
        part = "UNTIL=" + FormatIcsUtcDateTime(LocalToUtc(zone, wall));
        changed = true;
    }
    return changed ? Join(parts, ";") : rrule;
}

// The zone every date property of one VEVENT body is written in.
std::string BodyZone(const Event& e) {
    // A single event is one instant, which UTC states fully. A series needs its zone, or a weekly
    // 09:00 would move by an hour when the offset changes. Empty here makes IcsDateProperty write
    // UTC or a plain date.
    if (e.allDay || (e.rrule.empty() && e.masterId.empty())) return {};
    return e.tz.empty() ? LocalTimeZoneId() : WindowsToIana(e.tz);
}

const char* PartstatFor(const std::string& response) {
    if (response == "accepted") return "ACCEPTED";
    if (response == "declined") return "DECLINED";
    if (response == "tentative") return "TENTATIVE";
    // Takes in an empty or unknown response too; IcsVeventBody then also adds RSVP=TRUE.
    return "NEEDS-ACTION";
}

std::string Format(const char* pattern, const CivilTime& t) {
    char buf[64];
    // All six fields are passed whatever the pattern; a date pattern uses the first three and
    // snprintf ignores the rest.
    std::snprintf(buf, sizeof buf, pattern, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

}  // namespace

std::string IcsFoldLine(const std::string& line) {
    std::string out;
    out.reserve(line.size() + line.size() / 72 * 3 + 2);
    size_t count = 0;  // octets on the current output line
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        bool fold;
        if ((b & 0xC0) != 0x80) {
            // Measured ahead so that a break never falls inside a character.
            size_t len = 1;  // this character's octets as they stand
            while (len < 4 && i + len < line.size() &&
                   (static_cast<unsigned char>(line[i + len]) & 0xC0) == 0x80)
                ++len;
            // With 72 octets on the line a three-octet character still fits, making 75, while a
            // four-octet one would make 76 and goes to the next line. ASCII text breaks after 73.
            fold = count >= 73 || count + len > 75;
        } else {
            fold = count >= 75;  // only in malformed UTF-8: a run of stray continuation bytes
        }
        if (fold) {
            out += "\r\n ";
            // The space that marks a continuation counts towards the new line's length.
            count = 1;
        }
        out += static_cast<char>(b);
        ++count;
    }
    out += kCrlf;
    return out;
}

std::string IcsEscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        // Dropping CR turns a CRLF into a single "\n" escape.
        case '\r': break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        // Doubled so that a backslash already in the text is not read back as the start of an
        // escape.
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

// For values that are not escaped as text, such as UIDs, URLs and addresses. A line break left in
// one would end the property and make the rest read as another.
std::string IcsStripControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        if (!IsControl(c)) out += static_cast<char>(c);
    return out;
}

std::string FormatIcsDate(int64_t time) { return Format("%04d%02d%02d", SecondsToCivil(time)); }

std::string FormatIcsUtcDateTime(int64_t time) {
    return Format("%04d%02d%02dT%02d%02d%02dZ", SecondsToCivil(time));
}

// Expects wall time, already converted by the caller. There is no trailing "Z", so nothing in the
// result would show that a UTC instant had been passed by mistake.
std::string FormatIcsLocalDateTime(int64_t wallTime) {
    return Format("%04d%02d%02dT%02d%02d%02d", SecondsToCivil(wallTime));
}

std::string IcsDateProperty(const std::string& name, int64_t time, const Event& event, const std::string& zone) {
    if (event.allDay) return name + ";VALUE=DATE:" + FormatIcsDate(time);
    // A zone name without "/", such as "UTC" or an empty one, falls through to the UTC form.
    // Midnight UTC on 15 January 2024 in Asia/Seoul is written as
    // ;TZID=Asia/Seoul:20240115T090000.
    if ((!event.rrule.empty() || !event.masterId.empty()) && zone.find('/') != std::string::npos)
        return name + ";TZID=" + ParamValue(zone) + ":" + FormatIcsLocalDateTime(UtcToLocal(zone, time));
    return name + ":" + FormatIcsUtcDateTime(time);
}

// Appends to out without BEGIN and END, which the caller writes around it.
void IcsVeventBody(std::string& out, const Event& e) {
    const std::string zone = BodyZone(e);
    // The id stands in for a missing uid; IcsEventBlocks makes the same choice for overrides, and
    // the two must agree or the series falls apart.
    out += IcsFoldLine("UID:" + IcsStripControls(e.uid.empty() ? e.id : e.uid));
    out += IcsFoldLine("DTSTAMP:" + FormatIcsUtcDateTime(NowSeconds()));
    if (e.updated != 0) out += IcsFoldLine("LAST-MODIFIED:" + FormatIcsUtcDateTime(e.updated));
    out += IcsFoldLine(IcsDateProperty("DTSTART", e.start, e, zone));
    out += IcsFoldLine(IcsDateProperty("DTEND", e.end, e, zone));
    // Only an instance of a series names the start it replaces: read back
    // without its series it would be an orphan, and the event lost.
    if (e.originalStart != 0 && !e.masterId.empty()) out += IcsFoldLine(IcsDateProperty("RECURRENCE-ID", e.originalStart, e, zone));
    out += IcsFoldLine("SUMMARY:" + IcsEscapeText(e.title));
    // Texts of nothing but CRs escape to nothing: no line, as for an empty one.
    if (std::string text = IcsEscapeText(e.location); !text.empty()) out += IcsFoldLine("LOCATION:" + text);
    if (std::string text = IcsEscapeText(e.description); !text.empty())
        out += IcsFoldLine("DESCRIPTION:" + text);
    // An instance of a series never carries the rule, even if its event holds one.
    if (!e.rrule.empty() && e.masterId.empty()) {
        std::string rule = IcsStripControls(e.rrule);
        // The UNTIL of an all-day event is left alone, because its DTSTART is a date too.
        if (!e.allDay) rule = RuleWithUtcUntil(rule, zone);
        if (!rule.empty()) out += IcsFoldLine("RRULE:" + rule);
    }
    // Written in the same form as DTSTART, so that each exception can be matched to an occurrence.
    for (int64_t exdate : e.exdates) out += IcsFoldLine(IcsDateProperty("EXDATE", exdate, e, zone));
    if (e.showAs == "free") out += IcsFoldLine("TRANSP:TRANSPARENT");
    else if (e.showAs == "tentative") out += IcsFoldLine("X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE");
    else if (e.showAs == "oof") out += IcsFoldLine("X-MICROSOFT-CDO-BUSYSTATUS:OOF");
    if (e.visibility == "private") out += IcsFoldLine("CLASS:PRIVATE");
    else if (e.visibility == "confidential") out += IcsFoldLine("CLASS:CONFIDENTIAL");
    else if (e.visibility == "public") out += IcsFoldLine("CLASS:PUBLIC");
    if (e.cancelled) out += IcsFoldLine("STATUS:CANCELLED");
    std::string categories;
    for (const std::string& category : e.categories) {
        std::string text = IcsEscapeText(category);
        if (text.empty()) continue;  // a reader drops empty items
        // The separating comma is added after escaping; a comma inside a category is already "\,"
        // and does not split it.
        if (!categories.empty()) categories += ',';
        categories += text;
    }
    if (!categories.empty()) out += IcsFoldLine("CATEGORIES:" + categories);
    if (IsIcsColor(e.color)) out += IcsFoldLine("COLOR:" + e.color);
    if (!e.meetingUrl.empty()) out += IcsFoldLine("URL:" + IcsStripControls(e.meetingUrl));
    if (!e.organizer.empty()) out += IcsFoldLine("ORGANIZER:mailto:" + IcsStripControls(e.organizer));
    for (const Attendee& a : e.attendees) {
        const char* partstat = PartstatFor(a.response);
        std::string line = std::string("ATTENDEE;PARTSTAT=") + partstat;
        line += a.required ? ";ROLE=REQ-PARTICIPANT" : ";ROLE=OPT-PARTICIPANT";
        // Made a std::string so that the characters are compared, not the pointers.
        if (std::string(partstat) == "NEEDS-ACTION") line += ";RSVP=TRUE";
        if (!a.name.empty()) {
            bool quoted = true;  // always, whatever it holds
            line += ";CN=\"" + ParamText(a.name, &quoted) + "\"";
        }
        line += ":mailto:" + IcsStripControls(a.email);
        out += IcsFoldLine(line);
    }
    for (int32_t minutes : e.reminders) {
        // Widened before the sign is changed, since negating the smallest int32_t would overflow.
        const int64_t n = minutes;
        out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
        out += IcsFoldLine("DESCRIPTION:" + IcsEscapeText(e.title));
        out += "TRIGGER:";
        // Reminders count minutes before the start: 15 gives "-PT15M", while -10 gives "PT10M",
        // after the start.
        out += n >= 0 ? "-PT" : "PT";
        out += std::to_string(n >= 0 ? n : -n);
        out += "M\r\nEND:VALARM\r\n";
    }
}

std::string IcsEventBlocks(const Event& master, const std::vector<Event>& overrides) {
    std::string out = "BEGIN:VEVENT\r\n";
    IcsVeventBody(out, master);
    out += "END:VEVENT\r\n";
    for (const Event& o : overrides) {
        if (o.deleted) continue;
        Event copy = o;
        // Readers tie an override to its series by equal UIDs, so the override's own uid is
        // replaced. The work is done on a copy; the caller's event stays as it was.
        copy.uid = master.uid.empty() ? master.id : master.uid;
        // Zone and all-day flag come from the master so that RECURRENCE-ID has the same form as
        // the master's DTSTART.
        copy.tz = master.tz;
        copy.allDay = master.allDay;
        // IcsVeventBody recognises an instance by its masterId; left empty, the override would
        // lose its RECURRENCE-ID and could write an RRULE.
        if (copy.masterId.empty()) copy.masterId = master.id;
        out += "BEGIN:VEVENT\r\n";
        IcsVeventBody(out, copy);
        out += "END:VEVENT\r\n";
    }
    return out;
}

std::string IcsCalendarDocument(const std::string& blocks, const std::string& calendarName,
                                const std::string& method) {
    std::string out;
    out.reserve(blocks.size() + 200);
    out += "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:";
    out += kIcsProductId;
    out += "\r\nCALSCALE:GREGORIAN\r\n";
    if (!method.empty()) out += "METHOD:" + IcsStripControls(method) + kCrlf;
    if (!calendarName.empty()) out += IcsFoldLine("X-WR-CALNAME:" + IcsEscapeText(calendarName));
    // Inserted unchanged, so blocks must be whole components whose lines already end in CRLF.
    out += blocks;
    out += "END:VCALENDAR\r\n";
    return out;
}

std::string IcsSingleEventDocument(const Event& event, const std::vector<Event>& overrides) {
    // The empty name and method leave out the X-WR-CALNAME and METHOD lines.
    return IcsCalendarDocument(IcsEventBlocks(event, overrides), "", "");
}

}  // namespace qv
