// foundation/db_schema.cpp - the schema script.
//
// The range queries of the event store repeat the WHERE terms of the partial
// indexes word for word; change them together.
#include "foundation/db_schema.h"

namespace qv {

namespace {

constexpr const char kSchema[] = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, provider TEXT, name TEXT, email TEXT, config TEXT, ord INTEGER, hidden INTEGER, status TEXT, last_sync INTEGER);
CREATE TABLE IF NOT EXISTS calendars(id TEXT PRIMARY KEY, account_id TEXT, remote_id TEXT, name TEXT, color TEXT, type TEXT, visible INTEGER, read_only INTEGER, reminder_enabled INTEGER, sync_token TEXT, tz TEXT, extra TEXT, ord INTEGER);
CREATE TABLE IF NOT EXISTS events(id TEXT PRIMARY KEY, calendar_id TEXT, remote_id TEXT, etag TEXT, uid TEXT, title TEXT, location TEXT, description TEXT, color TEXT, all_day INTEGER, start INTEGER, end INTEGER, tz TEXT, rrule TEXT, master_id TEXT, original_start INTEGER, cancelled INTEGER, data TEXT, updated INTEGER, dirty INTEGER, deleted INTEGER, series_end INTEGER);
CREATE INDEX IF NOT EXISTS ix_events_cal ON events(calendar_id);
CREATE INDEX IF NOT EXISTS ix_events_time ON events(start, end);
-- 반복 일정의 예외 조회용 부분 인덱스 (99% 이상의 행이 master_id='' 이라 일반 인덱스는 플래너가 쓰지 않음)
DROP INDEX IF EXISTS ix_events_master;
CREATE INDEX IF NOT EXISTS ix_events_exc ON events(master_id, original_start) WHERE master_id<>'';
CREATE INDEX IF NOT EXISTS ix_events_remote ON events(calendar_id, remote_id);
CREATE INDEX IF NOT EXISTS ix_events_uid ON events(calendar_id, uid);
CREATE TABLE IF NOT EXISTS task_lists(id TEXT PRIMARY KEY, account_id TEXT, remote_id TEXT, name TEXT, color TEXT, ord INTEGER, extra TEXT);
CREATE TABLE IF NOT EXISTS tasks(id TEXT PRIMARY KEY, list_id TEXT, remote_id TEXT, etag TEXT, title TEXT, notes TEXT, done INTEGER, due INTEGER, completed_at INTEGER, ord INTEGER, updated INTEGER, dirty INTEGER, deleted INTEGER);
CREATE INDEX IF NOT EXISTS ix_tasks_list ON tasks(list_id);
-- EventsForRange용 부분 인덱스 (반복 마스터 / 하루보다 긴 일정 / 32일보다 긴 일정), 동기화할 변경 조회용
CREATE INDEX IF NOT EXISTS ix_events_days ON events(start) WHERE end-start>86400;
CREATE INDEX IF NOT EXISTS ix_events_long ON events(start) WHERE end-start>2764800;
CREATE INDEX IF NOT EXISTS ix_events_dirty ON events(calendar_id) WHERE dirty=1;
CREATE TABLE IF NOT EXISTS widgets(id TEXT PRIMARY KEY, data TEXT);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS fired_reminders(key TEXT PRIMARY KEY, at INTEGER);
CREATE INDEX IF NOT EXISTS ix_fired_at ON fired_reminders(at);
)SQL";

// Repeating masters by start, with the end of their series beside it so
// that a range query passes over ended series without reading their rows.
// Run once series_end exists, which an older file gains after the script.
constexpr const char kSeriesEndSchema[] = R"SQL(
DROP INDEX IF EXISTS ix_events_rec;
CREATE INDEX IF NOT EXISTS ix_events_series ON events(start, series_end) WHERE rrule<>'';
)SQL";

}  // namespace

const char* SchemaScript() { return kSchema; }
const char* SeriesEndSchemaScript() { return kSeriesEndSchema; }

}  // namespace qv
