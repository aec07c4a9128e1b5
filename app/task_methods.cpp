// app/task_methods.cpp - the task and task-list methods.
#include "app/task_methods.h"

#include <optional>
#include <vector>

#include "app/bridge.h"
#include "app/data_change.h"
#include "foundation/db.h"
#include "foundation/id.h"
#include "foundation/record_json.h"
#include "foundation/rpc_failure.h"
#include "foundation/translations.h"
#include "sync/sync_scheduler.h"

namespace qv {

using nlohmann::json;

namespace {

// Answers the page's calls about tasks and task lists from the database and tells the windows what
// changed. Each handler takes its Db from MethodServices(), reads its JSON parameters, and returns
// JSON; a refused request leaves as an exception. Writes reach the database first and the
// "tasks.changed" event follows, so a window that reads again on the event finds the new state.
// Task changes go through NotifyTasksChanged, which also asks for a sync of a cloud account, while
// list changes send the event alone.
bool IsCloudList(Db& db, const std::string& listId) {
    const std::optional<TaskList> list = db.GetTaskList(listId);
    return list && IsCloudAccount(list->accountId);
}

// The payload is an empty object, with no "listId" as in NotifyTasksChanged, because the set of
// lists or a list's own fields changed and not the tasks of one list.
void EmitListsChanged() { MethodServices().bridge.Emit("tasks.changed", json::object()); }

}  // namespace

void NotifyTasksChanged(const std::string& listId) {
    const DataServices& services = MethodServices();
    services.bridge.Emit("tasks.changed", json{{"listId", listId}});
    // Looked up only after the event has gone out, so the windows hear of the change even when the
    // list no longer exists; in that case no sync is requested.
    const std::optional<TaskList> list = services.db.GetTaskList(listId);
    if (list && IsCloudAccount(list->accountId)) services.scheduler.Request(list->accountId, 3, false);
}

json TasksLists(const json&, const RpcContext&) {
    Db& db = MethodServices().db;
    json result = json::array();
    for (const Account& account : db.ListAccounts()) {
        for (const TaskList& list : db.ListTaskLists(account.id)) {
            int open = 0;
            // The false argument leaves tombstones out, so a task deleted here but still waiting
            // for its sync does not count as open.
            for (const Task& task : db.ListTasks(list.id, false))
                if (!task.done) ++open;
            json summary = TaskListToJson(list);
            summary["accountName"] = account.name;
            summary["provider"] = account.provider;
            summary["openCount"] = open;
            result.push_back(std::move(summary));
        }
    }
    return result;
}

json TasksList(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    std::vector<std::string> listIds;
    const auto it = params.find("listId");
    if (it == params.end() || it->is_null()) {
        for (const TaskList& list : db.ListTaskLists("")) listIds.push_back(list.id);
    } else {
        // A "listId" that is not a string throws the JSON library's type error here. The id is not
        // checked against the stored lists.
        listIds.push_back(it->get<std::string>());
    }
    json result = json::array();
    for (const std::string& listId : listIds)
        for (const Task& task : db.ListTasks(listId, false)) result.push_back(TaskToJson(task));
    return result;
}

json TasksSave(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    const json& given = params.at("task");
    if (!given.is_object()) (void)given.get<json::object_t>();  // the library's type error
    Task task;
    // A known id loads the stored task first, and the given JSON is then laid over it. With no id,
    // an id that is not a string or an unknown one, the JSON is laid over a blank Task instead.
    const auto id = given.find("id");
    if (id != given.end() && id->is_string() && !id->get<std::string>().empty())
        if (std::optional<Task> stored = db.GetTask(id->get<std::string>())) task = *stored;
    ApplyTaskJson(given, task);
    if (task.listId.empty()) {
        const std::vector<TaskList> lists = db.ListTaskLists("");
        if (lists.empty()) throw RpcFailure(Tr("err.noTaskList", "There is no task list"));
        task.listId = lists.front().id;
    }
    // Worked out only now because the list may have come from the stored task, the JSON or the
    // fallback above. It replaces whatever dirty value the task carried, so a task saved into a
    // local list is not marked for sync.
    task.dirty = IsCloudList(db, task.listId);
    db.SaveTask(task);
    NotifyTasksChanged(task.listId);
    return TaskToJson(task);
}

json TasksDelete(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    std::optional<Task> task = db.GetTask(params.at("id").get<std::string>());
    if (!task) return false;
    // Only a task that has a remoteId and sits in a cloud list needs a tombstone. One that lacks a
    // remoteId, or sits in a local list, has nothing to remove on a server, so its row goes at
    // once.
    if (!task->remoteId.empty() && IsCloudList(db, task->listId)) {
        // The row stays as a tombstone until the sync has removed it on the server.
        task->dirty = true;
        task->deleted = true;
        db.SaveTask(*task);
    } else {
        db.DeleteTask(task->id);
    }
    NotifyTasksChanged(task->listId);
    return true;
}

json TasksCreateList(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    std::string accountId = params.value("accountId", std::string());
    if (accountId.empty()) {
        for (const Account& account : db.ListAccounts()) {
            if (account.provider == "local") {
                accountId = account.id;
                break;
            }
        }
    }
    // One check covers both an account that does not exist and one that belongs to another
    // provider.
    const std::optional<Account> account = db.GetAccount(accountId);
    if (!account || account->provider != "local")
        throw RpcFailure(Tr("err.localOnlyList", "Lists can only be created in a local account"));
    TaskList list;
    list.id = NewId();
    list.accountId = accountId;
    list.name = params.value("name", Tr("default.newList", "New list"));
    list.color = params.value("color", std::string("#4F7CF7"));
    // Counted before the new list is saved, so it does not include itself: with three lists in the
    // account the new one gets order 3.
    list.order = static_cast<int32_t>(db.ListTaskLists(accountId).size());
    db.SaveTaskList(list);
    EmitListsChanged();
    return TaskListToJson(list);
}

json TasksUpdateList(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    std::optional<TaskList> list = db.GetTaskList(params.at("id").get<std::string>());
    if (!list) throw RpcFailure("list not found");
    // Each key is optional, and an absent one leaves the stored value as it is.
    if (params.contains("name")) list->name = params.at("name").get<std::string>();
    if (params.contains("color")) list->color = params.at("color").get<std::string>();
    db.SaveTaskList(*list);
    EmitListsChanged();
    return TaskListToJson(*list);
}

json TasksDeleteList(const json& params, const RpcContext&) {
    Db& db = MethodServices().db;
    const std::optional<TaskList> list = db.GetTaskList(params.at("id").get<std::string>());
    if (!list) return false;
    const std::optional<Account> account = db.GetAccount(list->accountId);
    // A list whose account row is missing passes this check and is treated like a local one.
    if (account && account->provider != "local")
        throw RpcFailure(Tr("err.deleteListInService", "Delete lists of a connected account in that service"));
    // Counted within the list's own account, so lists in other accounts do not help: an account
    // with one list gives 1, which is below 2, and the delete is refused.
    if (db.ListTaskLists(list->accountId).size() < 2)
        throw RpcFailure(Tr("err.cannotDeleteLastList", "The last list cannot be deleted"));
    db.DeleteTaskList(list->id);
    EmitListsChanged();
    return true;
}

}  // namespace qv
