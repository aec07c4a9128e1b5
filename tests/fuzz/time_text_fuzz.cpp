// tests/fuzz/time_text_fuzz.cpp - the time texts: any text read as a date or
// date-time (bridge, iCalendar and HTTP forms), and any 64-bit time written;
// a time that a text can carry reads back from its own text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"
#include "foundation/time_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    const std::string text = fuzz::Text(data, size);
    JsonToTime(nlohmann::json(text));
    ParseDateTime(text);
    ParseHttpDate(text);
    if (size < 8) return 0;

    int64_t t = 0;
    std::memcpy(&t, data, sizeof t);
    double d = 0;
    std::memcpy(&d, data, sizeof d);
    JsonToTime(nlohmann::json(d));
    const std::string timed = FormatTimeText(false, t);
    const std::string date = FormatTimeText(true, t);
    FormatUtcDateTime(t);
    if (!fuzz::InTextRange(t)) return 0;
    bool isDate = true;
    if (JsonToTime(nlohmann::json(timed), &isDate) != t || isDate) fuzz::Fail("date-time text", timed);
    if (JsonToTime(nlohmann::json(date), &isDate) != FloorDays(t) * 86400 || !isDate) fuzz::Fail("date text", date);
    if (ParseDateTime(FormatUtcDateTime(t)) != t) fuzz::Fail("UTC text", FormatUtcDateTime(t));
    return 0;
}
