// calendar/holidays.h - the South Korean public holidays of a Gregorian year,
// computed from the rules (fixed dates, the lunar Seollal and Chuseok blocks,
// Buddha's Birthday, and the substitute days the law has given since 2014).
//
// The built-in holiday calendar is never stored: the event listing asks for
// the holidays of each year it shows. One-off holidays (elections, days
// declared by decree) are not rules and are not here. Pure computation apart
// from the name lookup through Tr; never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct Holiday {
    int64_t day = 0;          // days since 1970-01-01
    std::string name;         // already translated at the time of the call
    bool substitute = false;  // a substitute day for a holiday on a weekend or shared day
};

// Sorted by day; the order of two holidays on one day is not defined. A lunar
// holiday whose date the lunisolar calendar cannot give is left out, with its
// block and its substitutes.
std::vector<Holiday> KoreanHolidays(int32_t year);

}  // namespace qv
