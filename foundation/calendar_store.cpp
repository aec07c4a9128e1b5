// foundation/calendar_store.cpp - the calendars table and the cascade that
// removes a calendar with its events.
#include "foundation/db.h"
#include "foundation/json_column.h"

namespace qv {

using nlohmann::json;

namespace {

// Reads, writes and deletes calendar rows through cached statements on the shared connection. Both
// readers start from the one SELECT below and hand each row to CalendarFromRow, which picks
// columns by position, so the column list and those indexes must change together. Listing, lookup
// and saving hold Db::mutex for the call, while deletion takes it through a Transaction that
// covers two tables.
const std::string kSelectCalendars =
    "SELECT id,account_id,remote_id,name,color,type,visible,read_only,reminder_enabled,sync_token,tz,extra,ord "
    "FROM calendars";

Calendar CalendarFromRow(const Statement& row) {
    Calendar c;
    c.id = row.ColumnText(0);
    c.accountId = row.ColumnText(1);
    c.remoteId = row.ColumnText(2);
    c.name = row.ColumnText(3);
    c.color = row.ColumnText(4);
    c.type = row.ColumnText(5);
    c.visible = row.ColumnInt64(6) != 0;
    c.readOnly = row.ColumnInt64(7) != 0;
    c.reminderEnabled = row.ColumnInt64(8) != 0;
    c.syncToken = row.ColumnText(9);
    c.tz = row.ColumnText(10);
    // A text that does not parse reads as {}; any other JSON value is kept.
    json extra = ParseJsonColumn(row.ColumnText(11));
    c.extra = extra.is_discarded() ? json::object() : std::move(extra);
    c.order = static_cast<int32_t>(row.ColumnInt64(12));
    return c;
}

}  // namespace

std::vector<Calendar> Db::ListCalendars(const std::string& accountId) {
    std::lock_guard lock(mutex);
    // An empty accountId lists the calendars of all accounts; that SQL has no placeholder, so
    // binding index 1 would make BindText throw.
    Statement query(*this, kSelectCalendars + (accountId.empty() ? "" : " WHERE account_id=?") + " ORDER BY ord, name");
    if (!accountId.empty()) query.BindText(1, accountId);
    std::vector<Calendar> calendars;
    while (query.Step()) calendars.push_back(CalendarFromRow(query));
    return calendars;
}

std::optional<Calendar> Db::GetCalendar(const std::string& id) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectCalendars + " WHERE id=?");
    query.BindText(1, id);
    if (!query.Step()) return std::nullopt;
    return CalendarFromRow(query);
}

void Db::SaveCalendar(const Calendar& calendar) {
    // Serialised before the lock is taken, so text that is not valid UTF-8 throws from dump()
    // before the database is touched.
    const std::string extra = calendar.extra.dump();
    std::lock_guard lock(mutex);
    // REPLACE deletes a conflicting row and inserts a new one, so a column left out here would
    // lose its stored value.
    Statement save(*this,
                   "INSERT OR REPLACE INTO calendars(id,account_id,remote_id,name,color,type,visible,read_only,"
                   "reminder_enabled,sync_token,tz,extra,ord) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    save.BindText(1, calendar.id)
        .BindText(2, calendar.accountId)
        .BindText(3, calendar.remoteId)
        .BindText(4, calendar.name)
        .BindText(5, calendar.color)
        .BindText(6, calendar.type)
        .BindBool(7, calendar.visible)
        .BindBool(8, calendar.readOnly)
        .BindBool(9, calendar.reminderEnabled)
        .BindText(10, calendar.syncToken)
        .BindText(11, calendar.tz)
        .BindText(12, extra)
        .BindInt(13, calendar.order);
    save.Step();
}

void Db::DeleteCalendar(const std::string& id) {
    Transaction tx(*this);
    {
        // The connection runs with foreign_keys=OFF, so the events have to be deleted here; if
        // either delete throws, tx rolls both back.
        Statement events(*this, "DELETE FROM events WHERE calendar_id=?");
        events.BindText(1, id);
        events.Step();
    }
    {
        Statement erase(*this, "DELETE FROM calendars WHERE id=?");
        erase.BindText(1, id);
        erase.Step();
    }
    tx.Commit();
}

}  // namespace qv
