// foundation/event_store.h - the SQL texts of the event store (Db::SaveEvent,
// Db::EventsForRange and the rest, declared in db.h) that tests and the
// benchmark inspect, the LIKE escaping of the search and the text of the
// data column.
//
// The range query repeats the WHERE terms of the partial indexes of the schema
// (db_schema.cpp) word for word so that SQLite can use them; change the two
// together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/records.h"

namespace qv {

// Every event query selects exactly these columns, in schema order.
inline constexpr const char kEventColumns[] =
    "id,calendar_id,remote_id,etag,uid,title,location,description,color,all_day,start,end,tz,"
    "rrule,master_id,original_start,cancelled,data,updated,dirty,deleted";

// The same places as read by a listing (Db::VisitEventsForRange), which
// sends nothing of remote_id and etag and reads only live rows: each column
// costs every row its decoding.
inline constexpr const char kListingColumns[] =
    "id,calendar_id,NULL,NULL,uid,title,location,description,color,all_day,start,end,tz,"
    "rrule,master_id,original_start,cancelled,data,updated,dirty,0";

// The four-branch statement of Db::EventsForRange for a set of calendarCount
// ids (0 = all calendars): repeating masters on ix_events_series, other events
// by start on ix_events_time, those that started before the window on
// ix_events_days (longer than a day) or, earlier still, ix_events_long (longer
// than 32 days). It has 15 + 4 * calendarCount parameters.
std::string EventsForRangeSql(std::size_t calendarCount, const char* columns = kEventColumns);

// The statement of Db::ListExceptionsOfMasters: the overrides of up to
// kMastersPerStatement masters (unused parameters stay NULL and match
// nothing), on ix_events_exc through the term master_id<>''.
inline constexpr std::size_t kMastersPerStatement = 200;
std::string ExceptionsOfMastersSql();

// The derived column series_end of a repeating master: the last instant at
// which any of its occurrences can end, its overrides' included, so that the
// range query passes over series that ended before a window. NULL where that
// is unbounded or not cheaply known; NULL is always correct, only slower.
//
// The rules are read by the calendar engine, which sets this hook; without it
// every series counts as unbounded. It answers for the master's own rule,
// nothing when unbounded; the store adds the overrides.
using SeriesEndFunction = std::optional<int64_t> (*)(const Event& master);
extern SeriesEndFunction SeriesEndHook;

// "%" + text with every "%", "_" and "\" escaped by "\" + "%": a LIKE pattern
// (with ESCAPE '\') that matches text literally anywhere.
std::string ContainsLikePattern(const std::string& text);

// The data column: the compact JSON object of the ten data members (exdates,
// reminders, attendees, organizer, meetingUrl, showAs, visibility, rsvp,
// categories, extra), members in sorted order.
std::string EventDataText(const Event& event);

// Reads a data text into an event whose data members are at their defaults.
// "" counts as "{}"; a text that does not parse or is not an object leaves
// every member at its default; a member of the wrong type reads as its
// default and a list element of the wrong type is skipped. Never throws.
void ReadEventData(const std::string& text, Event& event);

// The same reading through the JSON library's parsed tree: ReadEventData
// falls back on it for any text its scanner declines, and gives the same
// record for every text.
void ReadEventDataFromTree(const std::string& text, Event& event);

}  // namespace qv
