"""Google Calendar API v3: calendarList, events with a change log and sync
tokens, instances, and ACL rules. Every path under /calendar/v3 needs a
bearer token the oauth module issued (401 in Google's error shape).

Paths:
    GET    /calendar/v3/users/me/calendarList
    GET    /calendar/v3/calendars/{cal}/events        timeMin, showDeleted,
           syncToken, pageToken, maxResults, iCalUID
    POST   /calendar/v3/calendars/{cal}/events        409 on a duplicate iCalUID
    GET|PUT|PATCH|DELETE /calendar/v3/calendars/{cal}/events/{id}
           {id} may be an instance id, master_YYYYMMDD (all-day series) or
           master_YYYYMMDDTHHMMSSZ (timed); writing one makes an exception
           with recurringEventId and originalStartTime
    GET|POST /calendar/v3/calendars/{cal}/acl, DELETE .../acl/{ruleId}
           ("default" is the public rule's id)

Listings: a page holds min(maxResults, pageSize) items (pageSize 250 unless
seeded); nextPageToken on every page but the last, nextSyncToken on the last.
A full listing gives the events in their stored order (seed order, then
creation), cancelled ones only with showDeleted=true, and single events that
end before timeMin are left out; a listing by syncToken gives every item
changed after the token in change order, cancelled ones included. Deleting
marks an event "cancelled" (a second delete gets 410). An unknown or
invalidated sync token gets 410; seeded "listStatus" answers a calendar's
listing with that status.

Seed data (merged into the current state; events are upserted by id and
count as changed):
    {"pageSize": n,
     "calendars": [calendarList entries, "id" required; replaced by id],
     "removeCalendars": [ids],
     "events": {cal: [event resources, "id" required]},
     "deleteEvents": {cal: [ids]}          marked cancelled
     "acl": {cal: [ACL rules, "id" required]},
     "listStatus": {cal: status or null},
     "invalidateTokens": true,             every sync token issued so far
     "failPages": n}                       the next n requests for a further page get 503

State: {"calendars", "events": {cal: [resources in stored order]}, "acl",
"tokens": number of sync tokens issued}.
"""

import copy
import datetime
import re
import secrets
import time

from . import core

PREFIX = "/calendar/v3"
EVENTS = re.compile(r"^/calendar/v3/calendars/([^/]+)/events(?:/([^/]+))?$")
ACL = re.compile(r"^/calendar/v3/calendars/([^/]+)/acl(?:/([^/]+))?$")
INSTANCE = re.compile(r"^(.+)_(\d{8}(?:T\d{6}Z)?)$")


def rfc3339(t):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".000Z"


def parse_time(obj):
    """Epoch seconds of a Google time object, or None."""
    if not isinstance(obj, dict):
        return None
    text = obj.get("dateTime") or obj.get("date")
    if not isinstance(text, str):
        return None
    try:
        return iso_seconds(text + "T00:00:00Z" if len(text) == 10 else text)
    except ValueError:
        return None


def iso_seconds(text):
    """Epoch seconds of an RFC 3339 date-time (fractions dropped)."""
    text = text.replace("Z", "+00:00").replace("z", "+00:00")
    if "." in text[19:]:
        head, _, rest = text.partition(".")
        digits = len(rest) - len(rest.lstrip("0123456789"))
        text = head + rest[digits:]
    return datetime.datetime.fromisoformat(text).timestamp()


def error(status, message, reason=None):
    body = {"error": {"code": status, "message": message,
                      "errors": [{"domain": "global", "reason": reason or "error",
                                  "message": message}]}}
    return core.json_reply(status, body)


class Service:
    name = "google_calendar"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.page_size = 250
        self.calendars = []
        self.events = {}        # cal -> {id: resource}, insertion ordered
        self.changed = {}       # (cal, id) -> change number
        self.seq = 0
        self.tokens = {}        # sync token -> (cal, seq) or None when invalidated
        self.pages = {}         # page token -> {"items", "offset", "sync"}
        self.acl = {}
        self.list_status = {}
        self.next_id = 0
        self.fail_pages = 0

    # ---- control

    def seed(self, data):
        if "pageSize" in data:
            self.page_size = max(1, int(data["pageSize"]))
        for c in data.get("calendars", []):
            self.calendars = [x for x in self.calendars if x["id"] != c["id"]] + [dict(c)]
        gone = set(data.get("removeCalendars", []))
        self.calendars = [x for x in self.calendars if x["id"] not in gone]
        for cal, items in data.get("events", {}).items():
            for item in items:
                self.store(cal, dict(item), keep_stamps=True)
        for cal, ids in data.get("deleteEvents", {}).items():
            for event_id in ids:
                event = self.events.get(cal, {}).get(event_id)
                if event is not None:
                    event["status"] = "cancelled"
                    self.touch(cal, event)
        for cal, rules in data.get("acl", {}).items():
            self.acl[cal] = [dict(r) for r in rules]
        for cal, status in data.get("listStatus", {}).items():
            if status is None:
                self.list_status.pop(cal, None)
            else:
                self.list_status[cal] = int(status)
        if "failPages" in data:
            self.fail_pages = int(data["failPages"])
        if data.get("invalidateTokens"):
            for token in self.tokens:
                self.tokens[token] = None

    def state(self):
        return {"calendars": self.calendars,
                "events": {cal: list(items.values()) for cal, items in self.events.items()},
                "acl": self.acl, "tokens": len(self.tokens)}

    # ---- the store

    def touch(self, cal, event):
        self.seq += 1
        self.changed[(cal, event["id"])] = self.seq
        event["updated"] = rfc3339(self.ctx.now())
        event["etag"] = '"%d"' % self.seq

    def store(self, cal, event, keep_stamps=False):
        events = self.events.setdefault(cal, {})
        event.setdefault("kind", "calendar#event")
        event.setdefault("status", "confirmed")
        event.setdefault("iCalUID", event["id"] + "@google.com")
        updated = event.get("updated")
        events.pop(event["id"], None)
        events[event["id"]] = event
        self.touch(cal, event)
        if keep_stamps and updated:
            event["updated"] = updated
        return event

    def new_id(self):
        self.next_id += 1
        return "ev%d%s" % (self.next_id, secrets.token_hex(3))

    def resolve(self, cal, event_id):
        """The stored event, or a new exception for a valid instance id."""
        events = self.events.get(cal, {})
        if event_id in events:
            return events[event_id], False
        m = INSTANCE.match(event_id)
        if not m:
            return None, False
        master = events.get(m.group(1))
        if master is None or not master.get("recurrence") or master.get("status") == "cancelled":
            return None, False
        stamp = m.group(2)
        all_day = "date" in (master.get("start") or {})
        if all_day != (len(stamp) == 8):
            return None, False
        if all_day:
            original = {"date": "%s-%s-%s" % (stamp[0:4], stamp[4:6], stamp[6:8])}
        else:
            original = {"dateTime": "%s-%s-%sT%s:%s:%sZ" % (
                stamp[0:4], stamp[4:6], stamp[6:8], stamp[9:11], stamp[11:13], stamp[13:15]),
                "timeZone": (master.get("start") or {}).get("timeZone", "UTC")}
        return {"id": event_id, "recurringEventId": master["id"], "originalStartTime": original,
                "iCalUID": master.get("iCalUID"), "start": original, "end": original}, True

    # ---- the served paths

    def handle(self, req):
        if not req.path.startswith(PREFIX + "/"):
            return None
        if not self.ctx.check_bearer(req.bearer(), "google_calendar"):
            return error(401, "Request had invalid authentication credentials.", "authError")
        if req.path == PREFIX + "/users/me/calendarList" and req.method == "GET":
            return core.json_reply(200, {"kind": "calendar#calendarList",
                                         "items": copy.deepcopy(self.calendars)})
        m = EVENTS.match(req.path)
        if m:
            cal, event_id = m.group(1), m.group(2)
            if not any(c["id"] == cal for c in self.calendars):
                return error(404, "Not Found", "notFound")
            if event_id is None:
                if req.method == "GET":
                    return self.listing(req, cal)
                if req.method == "POST":
                    return self.insert(req, cal)
                return error(405, "Method not allowed")
            return self.one_event(req, cal, event_id)
        m = ACL.match(req.path)
        if m:
            return self.acl_request(req, m.group(1), m.group(2))
        return error(404, "Not Found", "notFound")

    def param(self, req, name, default=None):
        values = req.query.get(name)
        return values[0] if values else default

    def listing(self, req, cal):
        if cal in self.list_status:
            status = self.list_status[cal]
            return error(status, "Listing refused", "forbidden" if status == 403 else "notFound")
        try:
            limit = min(int(self.param(req, "maxResults", "250")), self.page_size)
        except ValueError:
            return error(400, "Invalid maxResults", "invalid")
        page_token = self.param(req, "pageToken")
        if page_token is not None and self.fail_pages > 0:
            self.fail_pages -= 1
            return error(503, "Backend Error", "backendError")
        if page_token is not None:
            page = self.pages.get(page_token)
            if page is None:
                return error(400, "Invalid page token", "invalid")
            return self.page(page, limit)
        sync_token = self.param(req, "syncToken")
        show_deleted = self.param(req, "showDeleted") == "true"
        events = self.events.get(cal, {})
        if sync_token is not None:
            if self.param(req, "timeMin") is not None or self.param(req, "iCalUID") is not None:
                return error(400, "syncToken cannot be combined with these filters", "invalid")
            known = self.tokens.get(sync_token)
            if known is None or known[0] != cal:
                return error(410, "Sync token is no longer valid, a full sync is required.",
                             "fullSyncRequired")
            since = known[1]
            chosen = sorted((e for e in events.values() if self.changed[(cal, e["id"])] > since),
                            key=lambda e: self.changed[(cal, e["id"])])
        else:
            time_min = self.param(req, "timeMin")
            try:
                floor = iso_seconds(time_min) if time_min else None
            except ValueError:
                return error(400, "Invalid timeMin", "invalid")
            uid = self.param(req, "iCalUID")
            chosen = []
            for e in events.values():
                if e.get("status") == "cancelled" and not show_deleted:
                    continue
                if uid is not None and e.get("iCalUID") != uid:
                    continue
                if floor is not None and not e.get("recurrence") and not e.get("recurringEventId"):
                    end = parse_time(e.get("end"))
                    if end is not None and end < floor:
                        continue
                chosen.append(e)
        items = [self.listed(e) for e in chosen]
        page = {"items": items, "offset": 0, "cal": cal, "sync": self.seq}
        return self.page(page, limit)

    def listed(self, event):
        if event.get("status") == "cancelled":
            keep = ("kind", "etag", "id", "status", "updated", "recurringEventId",
                    "originalStartTime", "iCalUID")
            return {k: copy.deepcopy(v) for k, v in event.items() if k in keep}
        return copy.deepcopy(event)

    def page(self, page, limit):
        start = page["offset"]
        items = page["items"][start:start + limit]
        body = {"kind": "calendar#events", "items": items}
        if start + limit < len(page["items"]):
            token = "pt-" + secrets.token_urlsafe(12) + "/+="
            self.pages[token] = dict(page, offset=start + limit)
            body["nextPageToken"] = token
        else:
            token = "st-" + secrets.token_urlsafe(12) + "/+="
            self.tokens[token] = (page["cal"], page["sync"])
            body["nextSyncToken"] = token
        return core.json_reply(200, body)

    def insert(self, req, cal):
        body = req.json()
        if not isinstance(body, dict):
            return error(400, "Invalid JSON body", "parseError")
        uid = body.get("iCalUID")
        if uid and any(e.get("iCalUID") == uid for e in self.events.get(cal, {}).values()):
            return error(409, "The requested identifier already exists.", "duplicate")
        event = dict(body)
        event["id"] = self.new_id()
        if not uid:
            event.pop("iCalUID", None)
        event.pop("recurringEventId", None)
        return core.json_reply(200, copy.deepcopy(self.store(cal, event)))

    def one_event(self, req, cal, event_id):
        event, new = self.resolve(cal, event_id)
        if event is None:
            return error(404, "Not Found", "notFound")
        if req.method == "GET":
            return error(404, "Not Found", "notFound") if new else \
                core.json_reply(200, copy.deepcopy(event))
        if req.method == "DELETE":
            if event.get("status") == "cancelled":
                return error(410, "Resource has been deleted", "deleted")
            event = dict(event, status="cancelled")
            self.store(cal, event)
            return core.Reply(204)
        if req.method not in ("PUT", "PATCH"):
            return error(405, "Method not allowed")
        body = req.json()
        if not isinstance(body, dict):
            return error(400, "Invalid JSON body", "parseError")
        fixed = {k: event[k] for k in ("id", "iCalUID", "recurringEventId", "originalStartTime")
                 if k in event}
        if req.method == "PUT":
            updated = dict(body)
            updated.setdefault("status", "confirmed")
        else:
            updated = dict(event)
            updated.update(body)
        updated.update(fixed)
        return core.json_reply(200, copy.deepcopy(self.store(cal, updated)))

    def acl_request(self, req, cal, rule_id):
        rules = self.acl.setdefault(cal, [])
        if rule_id is None and req.method == "GET":
            return core.json_reply(200, {"kind": "calendar#acl", "items": copy.deepcopy(rules)})
        if rule_id is None and req.method == "POST":
            body = req.json()
            if not isinstance(body, dict) or not isinstance(body.get("scope"), dict):
                return error(400, "Invalid ACL rule", "invalid")
            scope = body["scope"]
            new_id = "default" if scope.get("type") == "default" else \
                "%s:%s" % (scope.get("type"), scope.get("value"))
            rule = {"kind": "calendar#aclRule", "id": new_id, "role": body.get("role"),
                    "scope": scope}
            self.acl[cal] = [r for r in rules if r.get("id") != new_id] + [rule]
            return core.json_reply(200, rule)
        if rule_id is not None and req.method == "DELETE":
            if not any(r.get("id") == rule_id for r in rules):
                return error(404, "Not Found", "notFound")
            self.acl[cal] = [r for r in rules if r.get("id") != rule_id]
            return core.Reply(204)
        return error(405, "Method not allowed")
