"""Google Tasks API v1: task lists and tasks, with the showCompleted,
showHidden, showDeleted and updatedMin filters, "position", page tokens,
and the Date header and "updated" stamps from the server clock (the core's
"clock" command). Every path under /tasks/v1 needs a bearer token the oauth
module issued (401 in Google's error shape).

Paths:
    GET    /tasks/v1/users/@me/lists                     maxResults
    GET    /tasks/v1/lists/{list}/tasks                  showCompleted (default
           true), showHidden (default false), showDeleted (default false),
           updatedMin (RFC 3339), maxResults (default 20, at most 100), pageToken
    POST   /tasks/v1/lists/{list}/tasks                  appended at the end
    GET|PATCH|PUT|DELETE /tasks/v1/lists/{list}/tasks/{task}
           DELETE marks the task deleted (and hidden); a second one gets 410

Tasks are listed by position. A page holds min(maxResults, pageSize) tasks
(pageSize 100 unless seeded); nextPageToken on every page but the last.

Seed data (merged; tasks upserted by id, stamped "updated" from the clock
unless they carry one):
    {"pageSize": n, "lists": [{"id", "title"}], "removeLists": [ids],
     "tasks": {list: [task resources, "id" required]},
     "listsStatus": status or null    (the list of lists answers it),
     "dateHeader": text or null}      a further Date header after the real one

State: {"lists", "tasks": {list: [resources by position]}}.
"""

import copy
import re
import secrets
import time

from . import core
from .google_calendar import error, iso_seconds as seconds

PREFIX = "/tasks/v1"
TASKS = re.compile(r"^/tasks/v1/lists/([^/]+)/tasks(?:/([^/]+))?$")


def rfc3339(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % int((t % 1) * 1000)


class Service:
    name = "google_tasks"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.page_size = 100
        self.lists = []
        self.tasks = {}
        self.pages = {}
        self.lists_status = None
        self.date_header = None
        self.seq = 0

    def seed(self, data):
        if "pageSize" in data:
            self.page_size = max(1, int(data["pageSize"]))
        for item in data.get("lists", []):
            self.lists = [x for x in self.lists if x["id"] != item["id"]] + [dict(item)]
        gone = set(data.get("removeLists", []))
        self.lists = [x for x in self.lists if x["id"] not in gone]
        for list_id, items in data.get("tasks", {}).items():
            for item in items:
                self.store(list_id, dict(item), keep_updated=True)
        if "listsStatus" in data:
            self.lists_status = data["listsStatus"]
        if "dateHeader" in data:
            self.date_header = data["dateHeader"]

    def state(self):
        return {"lists": self.lists,
                "tasks": {k: self.ordered(k) for k in self.tasks}}

    def ordered(self, list_id):
        return sorted(self.tasks.get(list_id, {}).values(), key=lambda t: t.get("position", ""))

    def store(self, list_id, task, keep_updated=False):
        tasks = self.tasks.setdefault(list_id, {})
        self.seq += 1
        task.setdefault("kind", "tasks#task")
        task.setdefault("status", "needsAction")
        if "position" not in task:
            last = max((t.get("position", "0") for t in tasks.values()), default="0")
            task["position"] = "%020d" % (int(last) + 1)
        if not (keep_updated and task.get("updated")):
            task["updated"] = rfc3339(self.ctx.now())
        task["etag"] = '"t%d"' % self.seq
        tasks[task["id"]] = task
        return task

    def reply(self, status, body=b""):
        reply = core.json_reply(status, body) if isinstance(body, (dict, list)) else core.Reply(status, body)
        if self.date_header is not None:
            reply.headers.append(("Date", self.date_header))
        return reply

    # ---- the served paths

    def handle(self, req):
        if not req.path.startswith(PREFIX + "/"):
            return None
        if not self.ctx.check_bearer(req.bearer(), "google_tasks"):
            return error(401, "Request had invalid authentication credentials.", "authError")
        if req.path == PREFIX + "/users/@me/lists" and req.method == "GET":
            if self.lists_status is not None:
                return error(int(self.lists_status), "Tasks are not enabled", "forbidden")
            return self.reply(200, {"kind": "tasks#taskLists", "items": copy.deepcopy(self.lists)})
        m = TASKS.match(req.path)
        if not m:
            return error(404, "Not Found", "notFound")
        list_id, task_id = m.group(1), m.group(2)
        if not any(x["id"] == list_id for x in self.lists):
            return error(404, "Task list not found", "notFound")
        if task_id is None:
            if req.method == "GET":
                return self.listing(req, list_id)
            if req.method == "POST":
                body = req.json()
                if not isinstance(body, dict):
                    return error(400, "Invalid JSON body", "parseError")
                task = {k: v for k, v in body.items() if v is not None and k not in ("id", "position")}
                task["id"] = "t" + secrets.token_hex(6)
                self.complete(task)
                return self.reply(200, copy.deepcopy(self.store(list_id, task)))
            return error(405, "Method not allowed")
        task = self.tasks.get(list_id, {}).get(task_id)
        if task is None:
            return error(404, "Task not found", "notFound")
        if req.method == "GET":
            return self.reply(200, copy.deepcopy(task))
        if req.method == "DELETE":
            if task.get("deleted"):
                return error(410, "Task deleted", "deleted")
            task.update(deleted=True, hidden=True)
            self.store(list_id, task)
            return self.reply(204)
        if req.method in ("PATCH", "PUT"):
            body = req.json()
            if not isinstance(body, dict):
                return error(400, "Invalid JSON body", "parseError")
            updated = dict(task) if req.method == "PATCH" else \
                {k: task[k] for k in ("id", "position", "kind") if k in task}
            for key, value in body.items():
                if key in ("id", "position"):
                    continue
                if value is None:
                    updated.pop(key, None)
                else:
                    updated[key] = value
            self.complete(updated)
            self.tasks[list_id][task_id] = updated
            return self.reply(200, copy.deepcopy(self.store(list_id, updated)))
        return error(405, "Method not allowed")

    def complete(self, task):
        if task.get("status") == "completed":
            task.setdefault("completed", rfc3339(self.ctx.now()))
        else:
            task.pop("completed", None)

    def flag(self, req, name, default):
        values = req.query.get(name)
        return default if not values else values[0] == "true"

    def listing(self, req, list_id):
        values = req.query.get("pageToken")
        if values:
            page = self.pages.get(values[0])
            if page is None:
                return error(400, "Invalid page token", "invalid")
            return self.page(page)
        try:
            limit = min(int((req.query.get("maxResults") or ["20"])[0]), 100, self.page_size)
            floor = seconds(req.query["updatedMin"][0]) if req.query.get("updatedMin") else None
        except ValueError:
            return error(400, "Invalid parameter", "invalid")
        completed = self.flag(req, "showCompleted", True)
        hidden = self.flag(req, "showHidden", False)
        deleted = self.flag(req, "showDeleted", False)
        chosen = []
        for task in self.ordered(list_id):
            if task.get("deleted") and not deleted:
                continue
            if task.get("hidden") and not task.get("deleted") and not hidden:
                continue
            if task.get("status") == "completed" and not completed:
                continue
            if floor is not None and seconds(task["updated"]) < floor:
                continue
            chosen.append(copy.deepcopy(task))
        return self.page({"items": chosen, "offset": 0, "limit": limit})

    def page(self, page):
        start, limit = page["offset"], page["limit"]
        body = {"kind": "tasks#tasks", "items": page["items"][start:start + limit]}
        if start + limit < len(page["items"]):
            token = "tp-" + secrets.token_urlsafe(9) + "/+="
            self.pages[token] = dict(page, offset=start + limit)
            body["nextPageToken"] = token
        return self.reply(200, body)
