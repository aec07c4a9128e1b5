// tests/fuzz/ics_reader_fuzz.cpp - the iCalendar reader on any text, and
// read-write-read: a document written from what was read, read and written
// again, gives the same text (DTSTAMP aside).
#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/ics_reader.h"
#include "calendar/ics_writer.h"
#include "calendar/time_zone.h"
#include "fuzz_check.h"

namespace {

using namespace qv;

bool Writable(const Event& e) {
    // A zone with no IANA name is written in UTC and reads back as the
    // system zone: by design not the same event text twice.
    if (!e.tz.empty() && WindowsToIana(e.tz).find('/') == std::string::npos) return false;
    if (!fuzz::InTextRange(e.start) || !fuzz::InTextRange(e.end) || !fuzz::InTextRange(e.updated)) return false;
    if (e.originalStart != 0 && !fuzz::InTextRange(e.originalStart)) return false;
    for (int64_t t : e.exdates)
        if (!fuzz::InTextRange(t)) return false;
    return true;
}

// The document of the calendar's events, without its DTSTAMP lines (the clock).
std::string Rewrite(const IcsCalendar& cal, bool* writable) {
    std::string blocks;
    for (const Event& e : cal.events) {
        if (!Writable(e)) *writable = false;
        blocks += IcsEventBlocks(e, {});
    }
    std::string doc = IcsCalendarDocument(blocks, cal.name, "");
    std::string out;
    for (size_t pos = 0; pos < doc.size();) {
        size_t end = doc.find("\r\n", pos);
        end = end == std::string::npos ? doc.size() : end + 2;
        if (doc.compare(pos, 8, "DTSTAMP:") != 0) out.append(doc, pos, end - pos);
        pos = end;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Text(data, size);
    IcsParseComponents(text);
    const IcsCalendar first = IcsParseCalendar(text);
    bool writable = true;
    const std::string once = Rewrite(first, &writable);
    if (!writable) return 0;
    const IcsCalendar second = IcsParseCalendar(once);
    if (second.events.size() != first.events.size()) fuzz::Fail("events lost on rewriting", once);
    const std::string twice = Rewrite(second, &writable);
    if (twice != once) fuzz::Fail("rewriting changed the document", once + "\n----\n" + twice);
    return 0;
}
