// foundation/time_text.cpp - FormatTimeText and JsonToTime.
#include "foundation/time_text.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/civil_time.h"

namespace qv {

// Turns stored seconds into date or date-time text, and JSON values back into seconds. The all-day
// flag picks the form on the way out, and isDate reports it on the way in. WriteTimeText must
// choose as FormatTimeText does, since both promise the same text.
std::string FormatTimeText(bool allDay, int64_t seconds) {
    return allDay ? FormatDate(seconds) : FormatUtcDateTime(seconds);
}

std::size_t WriteTimeText(char* out, bool allDay, int64_t seconds) {
    return allDay ? WriteDate(out, seconds) : WriteUtcDateTime(out, seconds);
}

int64_t JsonToTime(const nlohmann::json& value, bool* isDate) {
    if (isDate) *isDate = false;
    switch (value.type()) {
        case nlohmann::json::value_t::string: {
            bool date = false;
            auto parsed = ParseDateTime(value.get_ref<const std::string&>(), &date);
            // A failed parse leaves isDate false. The 0 returned is also a valid instant,
            // 1970-01-01, so callers cannot tell the two apart.
            if (!parsed) return 0;
            if (isDate) *isDate = date;
            return *parsed;
        }
        case nlohmann::json::value_t::number_integer:
            return value.get<int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            uint64_t u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
            return static_cast<int64_t>(u);
        }
        case nlohmann::json::value_t::number_float: {
            // Converting a double outside the int64 range is undefined behaviour.
            double f = value.get<double>();
            constexpr double kLimit = 9223372036854775808.0;  // 2^63
            // Written as a negated range test so that NaN, which fails both comparisons, also
            // gives 0. Within range, -1.9 becomes -1.
            if (!(f >= -kLimit && f < kLimit)) return 0;
            return static_cast<int64_t>(f);
        }
        default:
            return 0;
    }
}

}  // namespace qv
