// sync/event_index.h - EventIndex: keeps local event ids stable when a
// download replaces a calendar's events, by handing each downloaded event
// the id its predecessor had.
#pragma once

#include <map>
#include <set>
#include <string>

#include "foundation/db.h"
#include "foundation/records.h"

namespace qv {

class EventIndex {
public:
    // Every event of the calendar (tombstones included) that is not dirty and
    // has a uid. Read once, before the calendar's clean events are deleted.
    EventIndex(Db& db, const std::string& calendarId);

    // uid, or for an override (originalStart not 0) uid + "@" + originalStart.
    static std::string KeyOf(const Event& event);

    // The old id of the event's key, when there is one not handed out yet;
    // otherwise the event keeps its own id.
    void AssignId(Event& event);

private:
    std::map<std::string, std::string> idByKey_;
    std::set<std::string> handedOut_;
};

}  // namespace qv
