// calendar/holidays.cpp - the holiday rules and the substitute-day passes.
//
// Substitutes are given one holiday at a time, in a fixed order, and each new
// substitute day joins the holiday days at once, so a later substitute never
// lands on an earlier one. The order is part of the result: 2025's shared
// 5 May, for example, gives its one substitute to Children's Day.

#include "calendar/holidays.h"

#include <algorithm>
#include <set>

#include "calendar/lunar.h"
#include "foundation/civil_time.h"
#include "foundation/translations.h"

namespace qv {
namespace {

constexpr int32_t kFirstSubstituteYear = 2014;  // lunar blocks and Children's Day
constexpr int32_t kFirstHangulDayYear = 2013;   // a public holiday again from 2013

bool IsWeekend(int64_t day) {
    int weekday = WeekdayFromDays(day);
    return weekday == 0 || weekday == 6;
}

bool IsSunday(int64_t day) { return WeekdayFromDays(day) == 0; }

// The day of a regular-month Korean lunar date in lunar year `year`, or -1.
int64_t LunarDay(int32_t year, int32_t month, int32_t day) {
    return LunarToSolar(year, month, day, false, kLunarKorean);
}

class HolidayYear {
  public:
    explicit HolidayYear(int32_t year) : year_(year) {}

    void AddHoliday(int64_t day, std::string name) {
        list_.push_back(Holiday{day, std::move(name), false});
        holidayDays_.insert(day);
    }

    void AddBlock(int64_t centre, const char* besideKey, const char* besideFallback,
                  const char* centreKey, const char* centreFallback) {
        AddHoliday(centre - 1, Tr(besideKey, besideFallback));
        AddHoliday(centre, Tr(centreKey, centreFallback));
        AddHoliday(centre + 1, Tr(besideKey, besideFallback));
        for (int64_t d = centre - 1; d <= centre + 1; ++d) blockDays_.insert(d);
    }

    // A lunar block gives one substitute for each Sunday in it and one for
    // each of its days shared with another holiday; a Saturday gives none.
    void AddLunarBlockSubstitutes(int64_t centre) {
        if (year_ < kFirstSubstituteYear) return;
        int count = 0;
        for (int64_t d = centre - 1; d <= centre + 1; ++d) {
            if (IsSunday(d)) ++count;
            if (HolidaysOn(d) > 1) ++count;
        }
        for (int i = 0; i < count; ++i) AddSubstituteHoliday(NextFreeWeekday(centre + 1));
    }

    // A fixed-date holiday on a Saturday, a Sunday or a shared day gives one
    // substitute, unless it falls inside a lunar block (the block's own pass
    // has already counted that day).
    void AddFixedHolidaySubstitute(int64_t day, int32_t firstYear) {
        if (year_ < firstYear) return;
        if (!handled_.insert(day).second) return;
        if (blockDays_.count(day) != 0) return;
        if (IsWeekend(day) || HolidaysOn(day) > 1) AddSubstituteHoliday(NextFreeWeekday(day));
    }

    std::vector<Holiday> Finish() && {
        std::sort(list_.begin(), list_.end(),
                  [](const Holiday& a, const Holiday& b) { return a.day < b.day; });
        std::erase_if(list_, [this](const Holiday& h) { return IsOutsideYear(h.day); });
        return std::move(list_);
    }

  private:
    int HolidaysOn(int64_t day) const {
        return static_cast<int>(std::count_if(list_.begin(), list_.end(),
                                              [day](const Holiday& h) { return h.day == day; }));
    }

    int64_t NextFreeWeekday(int64_t day) const {
        int64_t d = day + 1;
        while (IsWeekend(d) || holidayDays_.count(d) != 0) ++d;
        return d;
    }

    void AddSubstituteHoliday(int64_t day) {
        holidayDays_.insert(day);
        list_.push_back(Holiday{day, Tr("holiday.substitute", "Substitute holiday"), true});
    }

    bool IsOutsideYear(int64_t day) const {
        int32_t y = 0, m = 0, d = 0;
        CivilFromDays(day, y, m, d);
        return y != year_;
    }

    int32_t year_;
    std::vector<Holiday> list_;
    std::set<int64_t> holidayDays_;  // every day of list_, substitutes included
    std::set<int64_t> blockDays_;    // the three days of each lunar block
    std::set<int64_t> handled_;      // fixed dates already given their substitute pass
};

}  // namespace

std::vector<Holiday> KoreanHolidays(int32_t year) {
    HolidayYear holidays(year);
    auto date = [year](int32_t month, int32_t day) { return DaysFromCivil(year, month, day); };

    const int64_t seollal = LunarDay(year, 1, 1);
    const int64_t buddha = LunarDay(year, 4, 8);
    const int64_t chuseok = LunarDay(year, 8, 15);
    const bool hangulDay = year >= kFirstHangulDayYear;

    holidays.AddHoliday(date(1, 1), Tr("holiday.newYear", "New Year's Day"));
    if (seollal != -1) {
        holidays.AddBlock(seollal, "holiday.seollalHoliday", "Seollal holiday", "holiday.seollal",
                          "Seollal (Lunar New Year)");
    }
    holidays.AddHoliday(date(3, 1), Tr("holiday.independence", "Independence Movement Day"));
    holidays.AddHoliday(date(5, 5), Tr("holiday.children", "Children's Day"));
    if (buddha != -1) holidays.AddHoliday(buddha, Tr("holiday.buddha", "Buddha's Birthday"));
    holidays.AddHoliday(date(6, 6), Tr("holiday.memorial", "Memorial Day"));
    holidays.AddHoliday(date(8, 15), Tr("holiday.liberation", "Liberation Day"));
    if (chuseok != -1) {
        holidays.AddBlock(chuseok, "holiday.chuseokHoliday", "Chuseok holiday", "holiday.chuseok",
                          "Chuseok");
    }
    holidays.AddHoliday(date(10, 3), Tr("holiday.foundation", "National Foundation Day"));
    if (hangulDay) holidays.AddHoliday(date(10, 9), Tr("holiday.hangul", "Hangul Day"));
    holidays.AddHoliday(date(12, 25), Tr("holiday.christmas", "Christmas Day"));

    if (seollal != -1) holidays.AddLunarBlockSubstitutes(seollal);
    holidays.AddFixedHolidaySubstitute(date(3, 1), 2022);
    holidays.AddFixedHolidaySubstitute(date(5, 5), kFirstSubstituteYear);
    if (buddha != -1) holidays.AddFixedHolidaySubstitute(buddha, 2023);
    holidays.AddFixedHolidaySubstitute(date(8, 15), 2021);
    if (chuseok != -1) holidays.AddLunarBlockSubstitutes(chuseok);
    holidays.AddFixedHolidaySubstitute(date(10, 3), 2021);
    if (hangulDay) holidays.AddFixedHolidaySubstitute(date(10, 9), 2021);
    holidays.AddFixedHolidaySubstitute(date(12, 25), 2023);

    return std::move(holidays).Finish();
}

}  // namespace qv
