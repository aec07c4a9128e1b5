// sync/microsoft_tasks.cpp - MicrosoftProvider's To Do pass.
#include <set>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/id.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/http_error.h"
#include "sync/http_json.h"
#include "sync/microsoft_provider.h"
#include "sync/oauth.h"

namespace qv {
namespace {

using nlohmann::json;

// Brings an account's Microsoft To Do lists and tasks into line with the local database, in both
// directions. SyncTasks fetches the token and the lists, matches them to local rows by remoteId,
// and hands them one by one to SyncTaskList, which reuses the token left in accessToken. There,
// rows marked dirty are uploaded before the server's tasks are read page by page, up to this
// limit. Both levels collect the remote ids they meet in a set, which then decides the local rows
// to delete.
constexpr int kMaxTaskPages = 50;

std::string SaveOperation() { return Tr("op.todoSave", "Saving To Do task"); }

// A task without a due date sends an explicit null, so that a PATCH clears a date the server still
// holds; leaving the member out would keep the old one.
json ToTodoTask(const Task& task) {
    return {{"title", task.title},
            {"status", task.done ? "completed" : "notStarted"},
            {"body", {{"content", task.notes}, {"contentType", "text"}}},
            {"dueDateTime", task.due != 0 ? json{{"dateTime", FormatDate(task.due) + "T00:00:00"}, {"timeZone", "UTC"}}
                                          : json(nullptr)}};
}

// The "dateTime" of a date-time member that is an object; 0 otherwise.
int64_t TodoInstant(const json& item, const char* key) {
    // Text that ParseDateTime cannot read also gives 0, the same value that ToTodoTask takes as
    // "no date".
    auto it = item.find(key);
    if (it == item.end() || !it->is_object()) return 0;
    const std::optional<int64_t> value = ParseDateTime(it->value("dateTime", std::string()));
    return value ? *value : 0;
}

// Tasks are on by default: a missing setting, or one that is not a boolean, such as the text
// "false", leaves them on. It takes a real false to turn them off.
bool TasksEnabled(const Account& account) {
    if (!account.config.is_object()) return true;
    auto it = account.config.find("tasksEnabled");
    return it == account.config.end() || !it->is_boolean() || it->get<bool>();
}

}  // namespace

void MicrosoftProvider::SyncTasks(Account& account) {
    if (!TasksEnabled(account)) return;
    // SyncTaskList sends this member with its requests and does not fetch a token itself, so it
    // has to be set before the first list is handled.
    accessToken = GetValidAccessToken(account, MicrosoftOAuthConfig());
    const HttpResponse response = HttpJson("GET", GraphApiBase() + "/me/todo/lists", accessToken);
    if (response.status == 401 || response.status == 403) return;  // no To Do for this sign-in
    if (!response.IsSuccess()) ThrowHttpError(Tr("op.msTodoLists", "Microsoft To Do lists"), response);
    const json reply = ParseJsonBody(response.body, true);

    Db& db = Db::Instance();
    // Taken before the loop, so lists created below are not candidates for the removal at the end.
    const std::vector<TaskList> existing = db.ListTaskLists(account.id);
    std::set<std::string> seen;
    int32_t n = 0;
    for (const json& item : reply.value("value", json::array())) {
        const std::string id = item.value("id", std::string());
        seen.insert(id);
        TaskList list;
        bool found = false;
        for (const TaskList& candidate : existing) {
            if (candidate.remoteId == id) {
                list = candidate;  // the last one when several match
                found = true;
            }
        }
        // A matched list keeps its local id, and with it the link to its tasks; an unknown one
        // gets a fresh id.
        if (!found) {
            list.id = NewId();
            list.accountId = account.id;
            list.remoteId = id;
        }
        list.name = item.value("displayName", std::string());
        // The position in the server's answer becomes the order: 0, 1, 2 and so on.
        list.order = n++;
        db.SaveTaskList(list);
        SyncTaskList(list);
    }
    // An exception from a list above skips this removal. A list without a remoteId has no
    // counterpart on the server to miss, so it stays.
    for (const TaskList& list : existing) {
        if (!list.remoteId.empty() && !seen.count(list.remoteId)) db.DeleteTaskList(list.id);
    }
}

// The upload has to come first: it clears the dirty marks, so the download can then refresh those
// rows with the server's view. A failed upload throws, which leaves the row dirty for the next
// pass.
void MicrosoftProvider::SyncTaskList(const TaskList& list) {
    Db& db = Db::Instance();
    const std::string base = GraphApiBase();
    const std::string tasksUrl = base + "/me/todo/lists/" + UrlEncode(list.remoteId) + "/tasks";

    for (Task task : db.ListTasks(list.id, true)) {
        if (!task.dirty) continue;
        if (task.deleted) {
            // A task deleted before its first upload is unknown to the server, so dropping the
            // local row is enough. For the others the row goes after the server has confirmed,
            // with 404 taken as already deleted.
            if (!task.remoteId.empty()) {
                const HttpResponse removed = HttpJson("DELETE", tasksUrl + "/" + UrlEncode(task.remoteId), accessToken);
                if (!removed.IsSuccess() && removed.status != 404) ThrowHttpError(SaveOperation(), removed);
            }
            db.DeleteTask(task.id);
            continue;
        }
        const HttpResponse response =
            task.remoteId.empty()
                ? HttpJson("POST", tasksUrl, accessToken, ToTodoTask(task))
                : HttpJson("PATCH", tasksUrl + "/" + UrlEncode(task.remoteId), accessToken, ToTodoTask(task));
        if (!response.IsSuccess()) ThrowHttpError(SaveOperation(), response);
        const json reply = ParseJsonBody(response.body, false);
        // The id given by the server must be stored with the row, or the next edit would POST a
        // second copy. If the answer has no id, the present one stays.
        if (reply.is_object()) task.remoteId = reply.value("id", task.remoteId);
        task.dirty = false;
        db.SaveTask(task);
    }

    std::set<std::string> seen;
    std::string address = tasksUrl + "?$top=100";
    const std::string fetch = Tr("op.todoFetch", "Fetching To Do tasks");
    for (int page = 0; page < kMaxTaskPages && !address.empty(); ++page) {
        // The next address comes out of a reply, and the request carries the access token, so an
        // address of another origin is refused before anything is sent to it.
        if (!IsSameOrigin(address, base)) ThrowForeignLink(fetch, address);
        const HttpResponse response = HttpJson("GET", address, accessToken);
        if (!response.IsSuccess()) ThrowHttpError(fetch, response);
        const json reply = ParseJsonBody(response.body, true);
        // Opened after the request has returned, so the wait for the network is not spent inside a
        // transaction; the rows of one page are committed together.
        Db::Transaction transaction(db);
        for (const json& item : reply.value("value", json::array())) {
            const std::string id = item.value("id", std::string());
            seen.insert(id);
            std::optional<Task> existing = db.FindTaskByRemoteId(list.id, id);
            if (existing && existing->dirty) continue;  // the local change waits for the next upload
            Task task = existing ? *existing : Task{};
            task.listId = list.id;
            task.remoteId = id;
            task.title = item.value("title", std::string());
            task.notes = item.value("body", json::object()).value("content", std::string());
            task.done = item.value("status", std::string()) == "completed";
            // Cuts the time of day off: 142200 (2 January 1970, 15:30) is day 1 and becomes 86400.
            // A missing date stays 0.
            task.due = FloorDays(TodoInstant(item, "dueDateTime")) * 86400;
            task.completedAt = TodoInstant(item, "completedDateTime");
            task.dirty = false;
            db.SaveTask(task);
        }
        // The last page has no link, and the empty address ends the loop.
        address = reply.value("@odata.nextLink", std::string());
        transaction.Commit();
    }

    for (const Task& task : db.ListTasks(list.id, true)) {
        // Dirty rows and rows without a remoteId hold something not uploaded yet, so their absence
        // from the server's pages says nothing about them.
        if (!task.dirty && !task.remoteId.empty() && !seen.count(task.remoteId)) db.DeleteTask(task.id);
    }
}

}  // namespace qv
