// app/task_methods.h - the bridge methods of the task lists and their tasks,
// and NotifyTasksChanged.
//
// Tasks of a list whose account is a cloud account (IsCloudAccount,
// app/data_change.h) are marked dirty when saved and kept as dirty
// tombstones when deleted, so the next sync sends the change; such an
// account is asked to sync 3 seconds later. Lists are created and deleted
// only in local accounts.
//
// Each function is a qv::RpcHandler for the method it names; all run on
// bridge workers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

// "tasks.changed" {"listId": listId} to every window; then, when the list
// exists and its account is a cloud account, a sync of that account 3
// seconds later (not forced).
void NotifyTasksChanged(const std::string& listId);

// "tasks.lists": every list, account by account, with "accountName",
// "provider" and "openCount" (tasks neither done nor deleted).
nlohmann::json TasksLists(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.list": {"listId" (absent or null: every list)} -> the live tasks.
nlohmann::json TasksList(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.save": {"task"} -> the saved task; a task without a list goes to
// the first one. "err.noTaskList".
nlohmann::json TasksSave(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.delete": {"id"} -> true, or false when no task has it.
nlohmann::json TasksDelete(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.createList": {"accountId" (default: the first local account),
// "name", "color"} -> the new list. "err.localOnlyList".
nlohmann::json TasksCreateList(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.updateList": {"id", "name", "color"} -> the list. "list not found".
nlohmann::json TasksUpdateList(const nlohmann::json& params, const RpcContext& ctx);
// "tasks.deleteList": {"id"} -> true, or false when no list has it.
// "err.deleteListInService", "err.cannotDeleteLastList".
nlohmann::json TasksDeleteList(const nlohmann::json& params, const RpcContext& ctx);

}  // namespace qv
