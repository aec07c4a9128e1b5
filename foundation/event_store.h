// foundation/event_store.h - the SQL texts of the event store (Db::SaveEvent,
// Db::EventsForRange and the rest, declared in db.h) that tests and the
// benchmark inspect, and the LIKE escaping of the search.
//
// The range query repeats the WHERE terms of the partial indexes of the schema
// (db_schema.cpp) word for word so that SQLite can use them; change the two
// together.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// Every event query selects exactly these columns, in schema order.
inline constexpr const char kEventColumns[] =
    "id,calendar_id,remote_id,etag,uid,title,location,description,color,all_day,start,end,tz,"
    "rrule,master_id,original_start,cancelled,data,updated,dirty,deleted";

// The three-branch statement of Db::EventsForRange for a set of calendarCount
// ids (0 = all calendars): repeating masters on ix_events_rec, other events
// on ix_events_time, events longer than 32 days on ix_events_long. It has
// 9 + 3 * calendarCount parameters.
std::string EventsForRangeSql(std::size_t calendarCount);

// "%" + text with every "%", "_" and "\" escaped by "\" + "%": a LIKE pattern
// (with ESCAPE '\') that matches text literally anywhere.
std::string ContainsLikePattern(const std::string& text);

}  // namespace qv
