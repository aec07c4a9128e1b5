// foundation/task_store.cpp - the task_lists and tasks tables, and the
// cascade that removes a task list with its tasks.
#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/json_column.h"

namespace qv {

using nlohmann::json;

namespace {

// Maps task lists and tasks between their records and SQL rows. Reads run a shared SELECT text and
// turn each row into a record by column position; saves bind the same fields in the same order and
// replace the row with that id. The methods hold the database mutex while they use a statement,
// except the list deletion, which runs inside a transaction.
const std::string kSelectTaskLists = "SELECT id,account_id,remote_id,name,color,ord,extra FROM task_lists";
// The order here is a contract: TaskFromRow reads by position and SaveTask binds by position.
// Columns count from 0 and parameters from 1, so done is column 6 but parameter 7. A new column
// needs a change in both, and one more placeholder in the INSERT.
constexpr const char kTaskColumns[] =
    "id,list_id,remote_id,etag,title,notes,done,due,completed_at,ord,updated,dirty,deleted";
const std::string kSelectTasks = std::string("SELECT ") + kTaskColumns + " FROM tasks";

TaskList TaskListFromRow(const Statement& row) {
    TaskList l;
    l.id = row.ColumnText(0);
    l.accountId = row.ColumnText(1);
    l.remoteId = row.ColumnText(2);
    l.name = row.ColumnText(3);
    l.color = row.ColumnText(4);
    l.order = static_cast<int32_t>(row.ColumnInt64(5));
    json extra = ParseJsonColumn(row.ColumnText(6));
    if (extra.is_object()) l.extra = std::move(extra);  // anything else reads as {}
    return l;
}

Task TaskFromRow(const Statement& row) {
    Task t;
    t.id = row.ColumnText(0);
    t.listId = row.ColumnText(1);
    t.remoteId = row.ColumnText(2);
    t.etag = row.ColumnText(3);
    t.title = row.ColumnText(4);
    t.notes = row.ColumnText(5);
    t.done = row.ColumnInt64(6) != 0;
    t.due = row.ColumnInt64(7);
    t.completedAt = row.ColumnInt64(8);
    t.order = static_cast<int32_t>(row.ColumnInt64(9));
    t.updated = row.ColumnInt64(10);
    t.dirty = row.ColumnInt64(11) != 0;
    t.deleted = row.ColumnInt64(12) != 0;
    return t;
}

// The caller binds the parameters first and keeps the mutex held until this returns, because rows
// are fetched while stepping.
std::vector<Task> ReadTasks(Statement& query) {
    std::vector<Task> tasks;
    while (query.Step()) tasks.push_back(TaskFromRow(query));
    return tasks;
}

}  // namespace

std::vector<TaskList> Db::ListTaskLists(const std::string& accountId) {
    std::lock_guard lock(mutex);
    // An empty accountId selects the lists of all accounts. The WHERE clause and its binding
    // depend on the same test, so a parameter is bound only when its placeholder exists.
    Statement query(*this, kSelectTaskLists + (accountId.empty() ? "" : " WHERE account_id=?") + " ORDER BY ord,name");
    if (!accountId.empty()) query.BindText(1, accountId);
    std::vector<TaskList> lists;
    while (query.Step()) lists.push_back(TaskListFromRow(query));
    return lists;
}

std::optional<TaskList> Db::GetTaskList(const std::string& id) {
    std::lock_guard lock(mutex);
    // Scans all lists for the id. ListTaskLists locks the mutex again on this thread, so the mutex
    // has to allow nested locking.
    for (TaskList& list : ListTaskLists(""))
        if (list.id == id) return std::move(list);
    return std::nullopt;
}

void Db::SaveTaskList(const TaskList& list) {
    // dump throws on text that is not valid UTF-8; doing it first means that happens before the
    // lock is taken or a row touched.
    const std::string extra = list.extra.dump();
    std::lock_guard lock(mutex);
    Statement save(*this,
                   "INSERT OR REPLACE INTO task_lists(id,account_id,remote_id,name,color,ord,extra) "
                   "VALUES(?,?,?,?,?,?,?)");
    save.BindText(1, list.id)
        .BindText(2, list.accountId)
        .BindText(3, list.remoteId)
        .BindText(4, list.name)
        .BindText(5, list.color)
        .BindInt(6, list.order)
        .BindText(7, extra);
    save.Step();
}

void Db::DeleteTaskList(const std::string& id) {
    // Both deletes belong to one transaction, so a list does not vanish while its tasks stay
    // behind. The inner blocks end each statement before the commit.
    Transaction tx(*this);
    {
        Statement tasks(*this, "DELETE FROM tasks WHERE list_id=?");
        tasks.BindText(1, id);
        tasks.Step();
    }
    {
        Statement erase(*this, "DELETE FROM task_lists WHERE id=?");
        erase.BindText(1, id);
        erase.Step();
    }
    tx.Commit();
}

std::vector<Task> Db::ListTasks(const std::string& listId, bool includeDeleted) {
    std::lock_guard lock(mutex);
    // Open tasks come first, since done is stored as 0 or 1. Among equal ord values, a task
    // without a due date (0) precedes dated ones after 1970.
    Statement query(*this, kSelectTasks + " WHERE list_id=?" + (includeDeleted ? "" : " AND deleted=0") +
                               " ORDER BY done, ord, due");
    query.BindText(1, listId);
    return ReadTasks(query);
}

std::optional<Task> Db::GetTask(const std::string& id) {
    std::lock_guard lock(mutex);
    // Rows marked deleted are returned too, so a caller that wants live tasks must check the flag.
    // FindTaskByRemoteId behaves the same way.
    Statement query(*this, kSelectTasks + " WHERE id=?");
    query.BindText(1, id);
    if (!query.Step()) return std::nullopt;
    return TaskFromRow(query);
}

std::optional<Task> Db::FindTaskByRemoteId(const std::string& listId, const std::string& remoteId) {
    std::lock_guard lock(mutex);
    Statement query(*this, kSelectTasks + " WHERE list_id=? AND remote_id=?");
    query.BindText(1, listId).BindText(2, remoteId);
    if (!query.Step()) return std::nullopt;
    return TaskFromRow(query);
}

void Db::SaveTask(Task& task) {
    std::lock_guard lock(mutex);
    // The new id is written into the caller's record, so saving that record again replaces the
    // same row instead of adding another.
    if (task.id.empty()) task.id = NewId();
    // Overwrites whatever time the caller had set, in the record as well as in the row.
    task.updated = StoreNow();
    Statement save(*this, std::string("INSERT OR REPLACE INTO tasks(") + kTaskColumns +
                              ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    save.BindText(1, task.id)
        .BindText(2, task.listId)
        .BindText(3, task.remoteId)
        .BindText(4, task.etag)
        .BindText(5, task.title)
        .BindText(6, task.notes)
        .BindBool(7, task.done)
        .BindInt64(8, task.due)
        .BindInt64(9, task.completedAt)
        .BindInt(10, task.order)
        .BindInt64(11, task.updated)
        .BindBool(12, task.dirty)
        .BindBool(13, task.deleted);
    save.Step();
}

void Db::DeleteTask(const std::string& id) {
    std::lock_guard lock(mutex);
    // Removes the row itself; a tombstone is made by saving the task with deleted set. An unknown
    // id simply matches no row.
    Statement erase(*this, "DELETE FROM tasks WHERE id=?");
    erase.BindText(1, id);
    erase.Step();
}

}  // namespace qv
