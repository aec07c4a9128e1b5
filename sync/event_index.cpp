// sync/event_index.cpp - EventIndex.
#include "sync/event_index.h"

namespace qv {

// Loads the calendar's clean events into a key-to-id map once, so AssignId can pass an old id on;
// of several rows with one key, the last listed wins.
EventIndex::EventIndex(Db& db, const std::string& calendarId) {
    for (const Event& event : db.ListEventsOfCalendar(calendarId, true)) {
        if (event.dirty || event.uid.empty()) continue;
        idByKey_[KeyOf(event)] = event.id;
    }
}

std::string EventIndex::KeyOf(const Event& event) {
    // Overrides share their master's uid, so the start keeps them apart.
    if (event.originalStart == 0) return event.uid;
    return event.uid + "@" + std::to_string(event.originalStart);
}

void EventIndex::AssignId(Event& event) {
    auto it = idByKey_.find(KeyOf(event));
    if (it == idByKey_.end() || handedOut_.count(it->second)) return;
    event.id = it->second;
    handedOut_.insert(it->second);
}

}  // namespace qv
