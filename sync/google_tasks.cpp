// sync/google_tasks.cpp - GoogleProvider's Tasks sync through the Google
// Tasks API v1: the list of lists, uploads and listings of each list.
#include "sync/google_tasks.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "foundation/civil_time.h"
#include "foundation/db.h"
#include "foundation/encoding.h"
#include "foundation/id.h"
#include "foundation/json_column.h"
#include "foundation/record_json.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "sync/api_base.h"
#include "sync/google_provider.h"
#include "sync/http_error.h"
#include "sync/oauth_config.h"
#include "sync/oauth_token.h"
#include "sync/sync_thread_flags.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr int kDefaultIntervalMin = 60;
constexpr int kMinIntervalMin = 15;
// In seconds, like the times it is compared with; the two interval constants above are in minutes.
constexpr int64_t kFullListingEvery = 86400;
constexpr int64_t kServerClockMargin = 120;
// At 100 tasks a page, one pass reads at most 5000 tasks of a list.
constexpr int kMaxPages = 50;

// Counts tombstones too, since they carry the dirty mark until their DELETE is accepted. The lock
// ends with the function, so it is not held during the requests that follow.
int DirtyTaskCount(const std::string& accountId) {
    Db& db = Db::Instance();
    std::lock_guard lock(db.mutex);
    Statement count(db, "SELECT COUNT(*) FROM tasks t JOIN task_lists l ON l.id=t.list_id WHERE l.account_id=? AND t.dirty=1");
    count.BindText(1, accountId);
    return count.Step() ? static_cast<int>(count.ColumnInt64(0)) : 0;
}

// The first nine characters of "position" as a number; the service's
// positions are zero-padded digit strings.
int32_t OrderFromPosition(const std::string& position) {
    // Nine digits fit an int32_t (999999999 is below 2147483647), so the conversion cannot
    // overflow. "00000123400000000000" gives "000001234", so 1234; text that does not start with a
    // number leaves 0.
    const std::string head = position.substr(0, 9);
    int32_t value = 0;
    std::from_chars(head.data(), head.data() + head.size(), value);
    return value;
}

// A due date is kept as the UTC midnight of its day: 2024-03-10T09:30:00Z (1710063000) becomes
// 1710028800. Missing or unreadable text gives 0, which GoogleTaskBody sends as null.
int64_t DayOf(const std::string& text) {
    const std::optional<int64_t> t = ParseDateTime(text);
    return t ? FloorDays(*t) * 86400 : 0;
}

// What the user sees of a task, and whether it is still there.
bool SameLocalContent(const Task& a, const Task& b) {
    // "updated" is left out because a new time stamp alone is not an edit. The deleted flag is
    // compared separately, so a task deleted during its upload counts as changed.
    json ja = TaskToJson(a), jb = TaskToJson(b);
    ja.erase("updated");
    jb.erase("updated");
    return ja == jb && a.deleted == b.deleted;
}

}  // namespace

int GoogleTasksIntervalMinutes() {
    json value;
    try {
        value = Db::Instance().GetSetting("tasksSyncIntervalMin", kDefaultIntervalMin);
    } catch (const std::exception&) {
        return kDefaultIntervalMin;
    }
    std::optional<int64_t> minutes = JsonInt64(value);
    // The setting may also be stored as text. It counts only if the whole trimmed text is a
    // number: "30" gives 30, "30 min" gives the default 60.
    if (!minutes && value.is_string()) {
        const std::string text = Trim(value.get<std::string>());
        int64_t parsed = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) minutes = parsed;
    }
    if (!minutes) return kDefaultIntervalMin;
    // A stored 5 becomes 15. The upper bound keeps the value within int for the cast.
    return static_cast<int>(std::clamp<int64_t>(*minutes, kMinIntervalMin, 1000000));
}

json GoogleTaskBody(const Task& task, bool withId) {
    // Empty notes and a null due date are sent, not left out: a PATCH keeps fields that are
    // absent, so a value cleared locally would otherwise survive on the server.
    json body = {{"title", task.title},
                 {"notes", task.notes},
                 {"status", task.done ? "completed" : "needsAction"},
                 {"due", task.due != 0 ? json(FormatDate(task.due) + "T00:00:00.000Z") : json(nullptr)}};
    if (withId) body["id"] = task.remoteId;
    return body;
}

std::string GoogleTasksUrl(const TaskList& list) {
    return GoogleTasksApiBase() + "/lists/" + UrlEncode(list.remoteId) + "/tasks";
}

void GoogleProvider::SyncTasks(Account& account) {
    if (!JsonBoolOr(account.config, "tasksEnabled", true)) return;
    const int64_t now = StoreNow();
    const int64_t interval = GoogleTasksIntervalMinutes();
    const int64_t pulledAt = account.config.is_object() ? JsonInt64(account.config.value("tasksPulledAt", json(0))).value_or(0) : 0;
    // Due when forced, never pulled, or when the stored time lies in the future (the clock was set
    // back), which would otherwise block listings until that time. With 60 minutes, 3600 seconds
    // must have passed.
    const bool due = SyncThreadFlags::forcedSync || pulledAt <= 0 || now < pulledAt || now - pulledAt >= interval * 60;
    const int pending = DirtyTaskCount(account.id);
    if (!due && pending < 1) return;

    accessToken = GetValidAccessToken(account, GoogleOAuthConfig());
    Db& db = Db::Instance();
    // Upload-only pass: lists without a remoteId have no server address and are skipped, and
    // tasksPulledAt stays, so the next listing is not put off.
    if (!due) {
        for (TaskList& list : db.ListTaskLists(account.id)) {
            if (!list.remoteId.empty()) PushTasks(list);
        }
        return;
    }

    const HttpResponse response = Send("GET", GoogleTasksApiBase() + "/users/@me/lists?maxResults=100");
    // A refused Tasks access ends the pass without an error, so it does not fail the account's
    // sync. Nothing is deleted, and tasksPulledAt is not advanced.
    if (response.status == 403) return;
    const std::string operation = Tr("op.googleTaskLists", "Google Tasks lists");
    if (!response.IsSuccess()) ThrowHttpError(operation, response);
    const json reply = ParseGoogleReply(response.body);
    // A success status with an unreadable body must stop here: taken as an empty listing, it would
    // make the loop at the end delete the stored lists.
    if (!reply.is_object()) ThrowHttpError(operation, response);

    // Taken before the loop, so the clean-up below looks only at lists that existed before this
    // pass.
    const std::vector<TaskList> stored = db.ListTaskLists(account.id);
    std::set<std::string> seen;
    int32_t position = 0;
    const json items = reply.value("items", json::array());
    for (const json& item : items.is_array() ? items : json::array()) {
        const std::string id = item.value("id", std::string());
        seen.insert(id);
        TaskList list;
        bool found = false;
        for (const TaskList& l : stored) {
            if (l.remoteId == id) {
                list = l;
                found = true;
                break;
            }
        }
        if (!found) {
            list.id = NewId();
            list.accountId = account.id;
            list.remoteId = id;
        }
        list.name = item.value("title", std::string());
        list.order = position++;
        // The list is saved first so that its tasks have a row to belong to. Uploads come before
        // the fetch, so the listing already contains them.
        db.SaveTaskList(list);
        PushTasks(list);
        FetchTasks(list);
    }
    for (const TaskList& l : stored) {
        // Reached only if every list above was pushed and fetched without a throw. A list that has
        // no remoteId was never on the server, so its absence there means nothing.
        if (!l.remoteId.empty() && !seen.count(l.remoteId)) db.DeleteTaskList(l.id);
    }
    if (!account.config.is_object()) account.config = json::object();
    // Set last, so a pass that threw is due again next time. It holds the start time and changes
    // only the caller's object; this function does not save the account.
    account.config["tasksPulledAt"] = now;
}

void GoogleProvider::PushTasks(TaskList& list) {
    Db& db = Db::Instance();
    const std::string url = GoogleTasksUrl(list);
    const std::string operation = Tr("op.googleTaskSave", "Saving Google task");
    // The listing includes tombstones, whose deletion must be sent too. The first failure throws,
    // and the rows not yet reached stay dirty for a later pass.
    for (Task& task : db.ListTasks(list.id, true)) {
        if (!task.dirty) continue;
        if (task.deleted) {
            // A task created and deleted before any upload has no remoteId and is just dropped.
            // For the others, 404 and 410 mean the server copy is already gone.
            if (!task.remoteId.empty()) {
                const HttpResponse response = Send("DELETE", url + "/" + UrlEncode(task.remoteId));
                if (!response.IsSuccess() && response.status != 404 && response.status != 410)
                    ThrowHttpError(operation, response);
            }
            db.DeleteTask(task.id);
            continue;
        }
        const HttpResponse response =
            task.remoteId.empty() ? Send("POST", url, GoogleTaskBody(task, false))
                                  : Send("PATCH", url + "/" + UrlEncode(task.remoteId), GoogleTaskBody(task, true));
        if (!response.IsSuccess()) ThrowHttpError(operation, response);
        const json reply = ParseGoogleReply(response.body);
        // A task edited while the request ran keeps its change, and stays dirty.
        Db::Transaction tx(db);
        // The row is read again because no lock is held during the request. If it has vanished
        // meanwhile, it is not written back.
        std::optional<Task> fresh = db.GetTask(task.id);
        if (!fresh) continue;
        const bool unchanged = SameLocalContent(*fresh, task);
        // If the title changed during the upload, the newer row is saved but still takes the
        // remoteId and etag from the reply, so the next pass sends a PATCH and not a second POST.
        Task stored = unchanged ? task : *fresh;
        if (reply.is_object()) {
            stored.remoteId = reply.value("id", stored.remoteId);
            stored.etag = reply.value("etag", std::string());
        }
        if (unchanged) stored.dirty = false;
        db.SaveTask(stored);
        tx.Commit();
    }
}

void GoogleProvider::FetchTasks(TaskList& list) {
    Db& db = Db::Instance();
    const int64_t now = StoreNow();
    if (!list.extra.is_object()) list.extra = json::object();
    const std::string updatedMin = JsonStringOr(list.extra, "updatedMin", "");
    const int64_t fullAt = JsonInt64(list.extra.value("fullAt", json(0))).value_or(0);
    // A full listing is needed without a bound, after a day, or when the clock has gone back
    // behind fullAt.
    const bool full = updatedMin.empty() || fullAt <= 0 || now < fullAt || now - fullAt >= kFullListingEvery;
    const std::string operation = Tr("op.googleTaskFetch", "Fetching Google tasks");

    std::string newUpdatedMin, pageToken;
    std::set<std::string> seen;
    bool complete = false;
    for (int page = 0; page < kMaxPages; ++page) {
        // Completed and hidden tasks are requested as well, because a full listing deletes local
        // tasks it has not seen.
        std::string url = GoogleTasksUrl(list) + "?showCompleted=true&showHidden=true&maxResults=100";
        // An incremental listing learns of removals only through items marked deleted; a full one
        // infers them from absence.
        if (!full) url += "&showDeleted=true&updatedMin=" + UrlEncode(updatedMin);
        if (!pageToken.empty()) url += "&pageToken=" + UrlEncode(pageToken);
        const HttpResponse response = Send("GET", url);
        if (!response.IsSuccess()) ThrowHttpError(operation, response);
        // The next bound comes from the first page, so changes made while later pages load are
        // listed next time. A server time of 12:00:00 gives 11:58:00; tasks listed twice are
        // simply overwritten.
        if (page == 0) {
            const int64_t serverTime = ParseHttpDate(response.Header("date")).value_or(now);
            newUpdatedMin = FormatUtcDateTime(serverTime - kServerClockMargin);
        }
        const json reply = ParseGoogleReply(response.body);
        if (!reply.is_object()) ThrowHttpError(operation, response);

        Db::Transaction tx(db);
        const json items = reply.value("items", json::array());
        for (const json& item : items.is_array() ? items : json::array()) {
            const std::string id = item.value("id", std::string());
            std::optional<Task> found = db.FindTaskByRemoteId(list.id, id);
            if (item.value("deleted", false)) {
                // A row with unsent edits outlives its deletion on the server; only a clean one is
                // removed.
                if (found && !found->dirty) db.DeleteTask(found->id);
                continue;
            }
            // Noted before the dirty test, so "seen" holds every live task of the listing,
            // including those skipped next.
            seen.insert(id);
            if (found && found->dirty) continue;
            // Starting from the stored row keeps its local id and the fields not set below.
            Task task = found ? std::move(*found) : Task{};
            task.listId = list.id;
            task.remoteId = id;
            task.etag = item.value("etag", std::string());
            task.title = item.value("title", std::string());
            task.notes = item.value("notes", std::string());
            task.done = item.value("status", std::string()) == "completed";
            task.due = DayOf(item.value("due", std::string()));
            task.completedAt = ParseDateTime(item.value("completed", std::string())).value_or(0);
            task.order = OrderFromPosition(item.value("position", std::string("0")));
            task.dirty = false;
            db.SaveTask(task);
        }
        pageToken = reply.value("nextPageToken", std::string());
        // Each page is committed before the next request, so the transaction is never open across
        // the network. Pages already stored survive a later failure.
        tx.Commit();
        if (pageToken.empty()) {
            complete = true;
            break;
        }
    }
    // A listing cut off by the page limit has not seen every task and has not
    // reached every change: nothing is deleted and the bounds stay.
    if (!complete) return;
    if (full) {
        for (const Task& task : db.ListTasks(list.id, true)) {
            if (!task.dirty && !task.remoteId.empty() && !seen.count(task.remoteId)) db.DeleteTask(task.id);
        }
    }
    // The bounds move only after all pages and deletions are stored. Had something thrown before,
    // the next pass would start from the old bound again.
    list.extra["updatedMin"] = newUpdatedMin;
    if (full) list.extra["fullAt"] = now;
    db.SaveTaskList(list);
}

}  // namespace qv
