// calendar/default_calendars.h - the fixed facts of the default accounts,
// calendars and task list (their name keys in English and Korean, colours,
// orders) and the content modes of a published calendar.
//
// Data only. EventService::EnsureDefaults and RelocalizeDefaultNames
// (event_service.h, default_calendars.cpp) create and rename the rows;
// PublishCalendarIcs reads the modes.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// One default name: the string-table key, and the two forms a stored name may
// still carry from an earlier interface language besides the table's own.
struct DefaultName {
    const char* key;      // "default.personal"
    const char* english;  // also the Tr fallback
    const char* korean;
};

inline constexpr DefaultName kDefaultLocalAccountName{"default.myCalendars", "My calendars", "내 캘린더"};
inline constexpr DefaultName kDefaultCalendarName{"default.personal", "Personal", "개인"};
inline constexpr DefaultName kDefaultTaskListName{"default.tasks", "Tasks", "할 일"};
inline constexpr DefaultName kDefaultHolidayAccountName{"default.holidays", "Holidays", "공휴일"};
inline constexpr DefaultName kDefaultHolidayCalendarName{"default.krHolidays", "South Korean holidays",
                                                         "대한민국 공휴일"};

inline constexpr const char kDefaultCalendarColor[] = "#4F7CF7";  // first of the palette
inline constexpr const char kHolidayCalendarColor[] = "#E5484D";
inline constexpr int32_t kHolidayAccountOrder = 1000;             // after every other account
// The calendar `extra` member "builtin" that marks the computed holiday
// calendar (its events are made when listed, never stored).
inline constexpr const char kBuiltinKoreanHolidays[] = "kr";
// The setting naming the calendar new events go to.
inline constexpr const char kDefaultCalendarSetting[] = "defaultCalendarId";

// Content modes of PublishCalendarIcs. The set is closed: a text outside it
// is read as kPublishBusy, so a mistaken mode can only publish less.
inline constexpr const char kPublishFull[] = "full";    // every event, private details removed
inline constexpr const char kPublishBusy[] = "busy";    // free/busy shape only
inline constexpr const char kExportAsStored[] = "";     // the user's own export: nothing removed

}  // namespace qv
