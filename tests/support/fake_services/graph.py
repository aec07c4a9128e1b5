"""The Microsoft Graph fake (v1.0): /me, calendars, events with their
instances, the invitation answers, To Do lists and tasks, calendar
permissions, and Graph's error shape.

Every path is under /v1.0 and needs a bearer token the oauth module issued
for a Microsoft client (401 InvalidAuthenticationToken otherwise). Listings
are paged by the request's $top (capped by the seeded "pageSize"), and
"@odata.nextLink" is built from the request's own base (or the seeded
"nextLinkBase", to play a reply that points elsewhere).

Instances are stored as seeded, not expanded from rules: "instances" maps a
master's id to its occurrences and exceptions, each with "id",
"originalStart" (an ISO UTC text), "type" and whatever else the test gives.
The instances listing filters them by "originalStart" in
[startDateTime, endDateTime). A PATCH of an instance makes it an exception;
a DELETE removes it (and is remembered in "deletedInstances").

seed data (each key optional; a key given replaces that part of the state):
    {"me": {...}, "meStatus": 200, "calendars": [...],
     "events": {calendarId: [event, ...]}, "instances": {masterId: [...]},
     "pageSize": N, "nextLinkBase": "https://...",
     "todoLists": [...], "tasks": {listId: [task, ...]}, "todoStatus": 403,
     "permissions": {calendarId: [permission, ...]}}
"todoStatus" answers the To Do lists with that status in Graph's error
shape (401 or 403 for a sign-in without To Do); 200 or null serves them.
state: {"me", "calendars", "events", "instances", "responses",
        "deletedInstances", "todoLists", "tasks", "permissions"}
A POST whose "transactionId" equals that of an event already in the
calendar answers with that event instead of making another. The Prefer
header is logged by the core, and not acted on.
"""

import copy
import itertools
from datetime import datetime, timezone
from urllib.parse import quote

try:
    from . import core
except ImportError:  # run as a top-level module
    import core

PREFIX = "/v1.0"
ANSWERS = {"accept": "accepted", "decline": "declined", "tentativelyAccept": "tentativelyAccepted"}


def graph_error(status, code, message):
    return core.Reply(status, {"error": {"code": code, "message": message}})


def parse_instant(text):
    """Epoch seconds of an ISO date-time (a fraction and "Z" allowed), or None."""
    if not isinstance(text, str) or len(text) < 19:
        return None
    try:
        return datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S").replace(tzinfo=timezone.utc).timestamp()
    except ValueError:
        return None


class Service:
    name = "graph"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.me = {"id": "user-1", "displayName": "Test User", "mail": "user@example.test",
                   "userPrincipalName": "user@example.test"}
        self.me_status = 200
        self.calendars = []
        self.events = {}
        self.instances = {}
        self.responses = []
        self.deleted_instances = []
        self.page_size = None
        self.next_link_base = None
        self.todo_lists = []
        self.tasks = {}
        self.todo_status = None
        self.permissions = {}
        self.counter = itertools.count(1)

    def seed(self, data):
        if "me" in data:
            self.me = copy.deepcopy(data["me"])
        if "meStatus" in data:
            self.me_status = int(data["meStatus"])
        if "calendars" in data:
            self.calendars = copy.deepcopy(data["calendars"])
        if "events" in data:
            self.events = {cal: [self.stamp(e, fresh=False) for e in items]
                           for cal, items in data["events"].items()}
        if "instances" in data:
            self.instances = copy.deepcopy(data["instances"])
        if "pageSize" in data:
            self.page_size = data["pageSize"]
        if "nextLinkBase" in data:
            self.next_link_base = data["nextLinkBase"]
        if "todoLists" in data:
            self.todo_lists = copy.deepcopy(data["todoLists"])
        if "tasks" in data:
            self.tasks = copy.deepcopy(data["tasks"])
        if "todoStatus" in data:
            self.todo_status = data["todoStatus"]
        if "permissions" in data:
            self.permissions = copy.deepcopy(data["permissions"])

    def state(self):
        return {"me": self.me, "calendars": self.calendars, "events": self.events,
                "instances": self.instances, "responses": self.responses,
                "deletedInstances": self.deleted_instances, "todoLists": self.todo_lists,
                "tasks": self.tasks, "permissions": self.permissions}

    # ---- helpers

    def new_id(self, kind):
        return "%s-%d" % (kind, next(self.counter))

    def now_text(self):
        return datetime.fromtimestamp(self.ctx.now(), timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.0000000Z")

    def stamp(self, event, fresh=True):
        """A copy of the event with the members the service keeps for it."""
        event = copy.deepcopy(event)
        if fresh or "id" not in event:
            event.setdefault("id", self.new_id("AAMk"))
        if fresh or "changeKey" not in event:
            event["changeKey"] = self.new_id("ck")
        event["@odata.etag"] = 'W/"%s"' % event["changeKey"]
        if fresh or "lastModifiedDateTime" not in event:
            event["lastModifiedDateTime"] = self.now_text()
        event.setdefault("iCalUId", "uid-" + event["id"])
        if "type" not in event or fresh:
            event["type"] = "seriesMaster" if event.get("recurrence") else "singleInstance"
        return event

    def find_event(self, event_id):
        for cal, items in self.events.items():
            for i, event in enumerate(items):
                if event.get("id") == event_id:
                    return cal, i
        return None

    def find_instance(self, instance_id):
        for master, items in self.instances.items():
            for i, item in enumerate(items):
                if item.get("id") == instance_id:
                    return master, i
        return None

    def page(self, req, items, path, default_top):
        """One page of items by $top and $skip, with the nextLink of the rest."""
        try:
            top = int((req.query.get("$top") or [default_top])[0])
            skip = int((req.query.get("$skip") or ["0"])[0])
        except ValueError:
            return graph_error(400, "BadRequest", "Invalid paging value")
        if self.page_size:
            top = min(top, int(self.page_size))
        top = max(top, 1)
        body = {"value": items[skip:skip + top]}
        if skip + top < len(items):
            params = [(k, v[0]) for k, v in req.query.items() if k not in ("$skip",)]
            params.append(("$skip", str(skip + top)))
            query = "&".join("%s=%s" % (quote(k, safe="$"), quote(v, safe="")) for k, v in params)
            body["@odata.nextLink"] = "%s%s?%s" % (self.next_link_base or req.base, path, query)
        return core.json_reply(200, body)

    # ---- the served paths

    def handle(self, req):
        if not req.path.startswith(PREFIX + "/"):
            return None
        if not self.ctx.check_bearer(req.bearer(), "graph"):
            return graph_error(401, "InvalidAuthenticationToken", "Access token is empty or invalid.")
        path = req.path[len(PREFIX):]
        parts = path.strip("/").split("/")
        m, n = req.method, len(parts)

        if parts == ["me"] and m == "GET":
            return core.json_reply(self.me_status, self.me if self.me_status < 300 else
                                   {"error": {"code": "ErrorAccessDenied", "message": "Denied"}})
        if parts == ["me", "calendars"] and m == "GET":
            return self.page(req, self.calendars, req.raw_path, 10)
        if n == 4 and parts[:2] == ["me", "calendars"] and parts[3] == "events":
            cal = parts[2]
            if not any(c.get("id") == cal for c in self.calendars):
                return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
            if m == "GET":
                return self.page(req, self.events.get(cal, []), req.raw_path, 10)
            if m == "POST":
                body = req.json()
                if not isinstance(body, dict):
                    return graph_error(400, "BadRequest", "Empty Payload. JSON content expected.")
                body.pop("id", None)
                # A create repeated with the same transactionId gets the
                # event made the first time.
                tid = body.get("transactionId")
                for event in self.events.get(cal, []):
                    if tid and event.get("transactionId") == tid:
                        return core.json_reply(201, event)
                event = self.stamp(body)
                self.events.setdefault(cal, []).append(event)
                return core.json_reply(201, event)
        if n == 3 and parts[:2] == ["me", "events"]:
            return self.one_event(req, parts[2])
        if n == 4 and parts[:2] == ["me", "events"] and parts[3] == "instances" and m == "GET":
            return self.list_instances(req, parts[2])
        if n == 4 and parts[:2] == ["me", "events"] and parts[3] in ANSWERS and m == "POST":
            found = self.find_event(parts[2])
            if found is None:
                return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
            cal, i = found
            event = self.events[cal][i]
            event["responseStatus"] = {"response": ANSWERS[parts[3]], "time": self.now_text()}
            self.responses.append({"id": parts[2], "action": parts[3], "body": req.json()})
            return core.Reply(202)
        if parts[:2] == ["me", "todo"]:
            return self.todo(req, parts[2:])
        if n in (4, 5) and parts[:2] == ["me", "calendars"] and parts[3] == "calendarPermissions":
            return self.calendar_permissions(req, parts[2], parts[4] if n == 5 else None)
        return graph_error(400, "BadRequest", "Unsupported request: %s %s" % (m, path))

    def todo(self, req, parts):
        m, n = req.method, len(parts)
        if parts == ["lists"] and m == "GET":
            if self.todo_status and int(self.todo_status) >= 300:
                return graph_error(int(self.todo_status), "Forbidden" if int(self.todo_status) == 403
                                   else "InvalidAuthenticationToken", "No To Do for this account.")
            return core.json_reply(200, {"value": self.todo_lists})
        if n < 3 or parts[0] != "lists" or parts[2] != "tasks":
            return graph_error(400, "BadRequest", "Unsupported request")
        list_id = parts[1]
        if not any(l.get("id") == list_id for l in self.todo_lists):
            return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
        items = self.tasks.setdefault(list_id, [])
        if n == 3 and m == "GET":
            return self.page(req, items, req.raw_path, 10)
        if n == 3 and m == "POST":
            body = req.json()
            if not isinstance(body, dict):
                return graph_error(400, "BadRequest", "Empty Payload. JSON content expected.")
            body["id"] = self.new_id("task")
            body["lastModifiedDateTime"] = self.now_text()
            items.append(body)
            return core.json_reply(201, body)
        if n == 4:
            found = [i for i, t in enumerate(items) if t.get("id") == parts[3]]
            if not found:
                return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
            i = found[0]
            if m == "PATCH":
                body = req.json()
                if not isinstance(body, dict):
                    return graph_error(400, "BadRequest", "Empty Payload. JSON content expected.")
                body.pop("id", None)
                items[i].update(body)
                items[i]["lastModifiedDateTime"] = self.now_text()
                return core.json_reply(200, items[i])
            if m == "DELETE":
                del items[i]
                return core.Reply(204)
        return graph_error(405, "ErrorInvalidRequest", "Method not allowed")

    def calendar_permissions(self, req, cal, permission_id):
        if not any(c.get("id") == cal for c in self.calendars):
            return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
        items = self.permissions.setdefault(cal, [])
        if permission_id is None and req.method == "GET":
            return core.json_reply(200, {"value": items})
        if permission_id is None and req.method == "POST":
            body = req.json()
            if not isinstance(body, dict):
                return graph_error(400, "BadRequest", "Empty Payload. JSON content expected.")
            body["id"] = self.new_id("perm")
            items.append(body)
            return core.json_reply(201, body)
        if permission_id is not None and req.method == "DELETE":
            for i, p in enumerate(items):
                if p.get("id") == permission_id:
                    del items[i]
                    return core.Reply(204)
            return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
        return graph_error(405, "ErrorInvalidRequest", "Method not allowed")

    def one_event(self, req, event_id):
        found = self.find_event(event_id)
        instance = None if found else self.find_instance(event_id)
        if found is None and instance is None:
            return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
        if req.method == "GET":
            return core.json_reply(200, self.events[found[0]][found[1]] if found
                                   else self.instances[instance[0]][instance[1]])
        if req.method == "PATCH":
            body = req.json()
            if not isinstance(body, dict):
                return graph_error(400, "BadRequest", "Empty Payload. JSON content expected.")
            body.pop("id", None)
            if found:
                cal, i = found
                event = self.events[cal][i]
                event.update(body)
                kept_type = event.get("type")
                event = self.stamp(event)
                if "recurrence" not in body:
                    event["type"] = kept_type
                if event["type"] != "seriesMaster":
                    self.instances.pop(event_id, None)
                self.events[cal][i] = event
                return core.json_reply(200, event)
            master, i = instance
            item = self.instances[master][i]
            item.update(body)
            item["type"] = "exception"
            item["changeKey"] = self.new_id("ck")
            item["@odata.etag"] = 'W/"%s"' % item["changeKey"]
            item["lastModifiedDateTime"] = self.now_text()
            return core.json_reply(200, item)
        if req.method == "DELETE":
            if found:
                cal, i = found
                del self.events[cal][i]
                self.instances.pop(event_id, None)
            else:
                master, i = instance
                self.deleted_instances.append(self.instances[master][i].get("originalStart"))
                del self.instances[master][i]
            return core.Reply(204)
        return graph_error(405, "ErrorInvalidRequest", "Method not allowed")

    def list_instances(self, req, master_id):
        found = self.find_event(master_id)
        if found is None:
            return graph_error(404, "ErrorItemNotFound", "The specified object was not found in the store.")
        start = parse_instant((req.query.get("startDateTime") or [""])[0])
        end = parse_instant((req.query.get("endDateTime") or [""])[0])
        if start is None or end is None:
            return graph_error(400, "ErrorInvalidParameter",
                               "This request requires a time window specified by the query string "
                               "parameters StartDateTime and EndDateTime.")
        items = []
        for item in self.instances.get(master_id, []):
            at = parse_instant(item.get("originalStart"))
            if at is not None and start <= at < end:
                items.append(item)
        select = (req.query.get("$select") or [""])[0]
        if select:
            names = [s for s in select.split(",") if s]
            items = [{k: v for k, v in item.items() if k in names} for item in items]
        return self.page(req, items, req.raw_path, 10)
