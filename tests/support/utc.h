// tests/support/utc.h - Utc: the Unix seconds of a UTC civil date and time,
// for writing test instants as dates.
#pragma once

#include <cstdint>

#include "foundation/civil_time.h"

namespace qv::test {

inline int64_t Utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return DaysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace qv::test
