// calendar/event_editing.h - the helpers of the write side of EventService
// (event_service.h): the per-thread change batch that folds the change
// notices of a bulk action into one per calendar, the lunar-rule test and the
// day shift of a bulk "shift".
//
// Pure except ChangeBatch, which calls EventService::NotifyCalendarChanged
// when the outermost batch of a thread ends.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "foundation/records.h"

namespace qv {

class EventService;

// Scope guard over the calling thread's batch. While at least one guard is
// alive on a thread, the change notices of that thread are only recorded;
// when the outermost guard ends (also by an exception) every recorded
// calendar id gets one notice, in ascending id order, through the service
// that opened it. A listener's exception there is dropped: a destructor must
// not throw, and the rows are already committed.
class ChangeBatch {
public:
    explicit ChangeBatch(EventService& service);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    // Records calendarId in this thread's open batch; false (nothing done)
    // when no batch is open on this thread.
    static bool Record(const std::string& calendarId);

private:
    // One per thread. (1) depth counts the live guards of the thread.
    // (2) calendarIds is emptied when depth returns to 0.
    struct State {
        int32_t depth = 0;
        std::set<std::string> calendarIds;
    };
    static State& ThreadState();

    EventService& service_;
};

// Non-empty, parses and repeats on a lunar scale (RSCALE).
bool IsLunarRule(const std::string& rrule);

// t moved by days whole days: for an all-day item in plain days; for a timed
// one in the wall clock of event's zone ("" = the system zone), so 09:00 stays
// 09:00 across a daylight-saving change.
int64_t ShiftByDays(bool allDay, int64_t days, const Event& event, int64_t t);

}  // namespace qv
