"""Canned WebDAV answers under /dav/ for what no real CalDAV server does on
demand (radicale and xandikos cover the ordinary paths).

Fixed scenarios, no seed needed:
  /dav/404/...              404 for every method
  /dav/home401/             principal /dav/home401/principal/, which answers 401
  /dav/chain/N (N = 0..4)   301, 302, 307, 308, 301 to /dav/chain/N+1;
                            /dav/chain/5 answers 207 (principal /dav/chain/5/)
  /dav/downgrade/           301 to the plain port's /dav/plain/ (207 there)
  /dav/absolute/            principal as an absolute href on the plain port,
                            /dav/absolute-principal/, whose home is an absolute
                            href to the plain port's /dav/cal/
  /dav/cal/                 a home: principal and home are /dav/cal/ itself;
                            Depth 1 lists the seeded calendars

Seed (service "dav"):
  {"calendars": [{"name": "work", "displayname": "Work", "color": "#AABBCCFF",
                  "components": ["VEVENT"], "privileges": ["read", "write"],
                  "ctag": "1", "calendar": true, "href": "/dav/cal/work/"}],
   "resources": {"/dav/cal/work/a.ics": {"etag": "\\"1\\"", "data": "BEGIN:VCALENDAR..."}},
   "cutList": false, "cutReport": false}
  Members left out of a calendar come back as empty elements in a 404
  propstat, as radicale and xandikos send them. "cutList"/"cutReport" serve
  the multistatus cut off after its first response, with a Content-Length
  that matches what is sent (a whole HTTP reply holding half a document).

/dav/cal/<name>/ answers REPORT with every resource below it; PUT stores a
resource (201, ETag "\\"<n>\\""; If-None-Match: * on an existing one gives 412,
and so does an If-Match that differs); DELETE removes it (204, 404 when missing).

State: {"resources": {path: {"etag", "data"}}}.
"""

from xml.sax.saxutils import escape

from . import core

MULTISTATUS_OPEN = ('<?xml version="1.0" encoding="utf-8"?>'
                    '<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" '
                    'xmlns:CS="http://calendarserver.org/ns/" xmlns:I="http://apple.com/ns/ical/">')
MULTISTATUS_CLOSE = "</D:multistatus>"
CHAIN = [301, 302, 307, 308, 301]


def response(href, found, missing=""):
    out = "<D:response><D:href>%s</D:href>" % escape(href)
    if found:
        out += "<D:propstat><D:prop>%s</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>" % found
    if missing:
        out += ("<D:propstat><D:prop>%s</D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
                "</D:propstat>" % missing)
    return out + "</D:response>"


def multistatus(responses, cut=False):
    if cut:
        # The first response whole, then half of the next, and no end.
        text = MULTISTATUS_OPEN + responses[0]
        if len(responses) > 1:
            text += responses[1][:len(responses[1]) // 2]
        return xml_reply(text)
    return xml_reply(MULTISTATUS_OPEN + "".join(responses) + MULTISTATUS_CLOSE)


def xml_reply(text, status=207):
    return core.Reply(status, text, content_type="application/xml; charset=utf-8")


def principal_reply(req, href):
    return multistatus([response(req.path, "<D:current-user-principal><D:href>%s</D:href>"
                                           "</D:current-user-principal>" % escape(href))])


def home_reply(req, href):
    return multistatus([response(req.path, "<C:calendar-home-set><D:href>%s</D:href>"
                                           "</C:calendar-home-set>" % escape(href))])


def wants(req, name):
    return name.encode() in req.body


class Service:
    name = "dav"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.calendars = []
        self.resources = {}
        self.cut_list = False
        self.cut_report = False
        self.counter = 0

    def seed(self, data):
        self.calendars = list(data.get("calendars", self.calendars))
        for path, res in data.get("resources", {}).items():
            self.resources[path] = {"etag": res.get("etag", '"seed"'), "data": res["data"]}
        self.cut_list = bool(data.get("cutList", self.cut_list))
        self.cut_report = bool(data.get("cutReport", self.cut_report))

    def state(self):
        return {"resources": self.resources}

    def handle(self, req):
        path = req.path
        if not path.startswith("/dav/"):
            return None
        if path.startswith("/dav/404/"):
            return core.Reply(404, "not here", content_type="text/plain")
        if path == "/dav/home401/":
            return principal_reply(req, "/dav/home401/principal/")
        if path == "/dav/home401/principal/":
            return core.Reply(401, "no", headers={"WWW-Authenticate": 'Basic realm="dav"'})
        if path.startswith("/dav/chain/"):
            step = int(path.rstrip("/").rpartition("/")[2])
            if step < len(CHAIN):
                return core.Reply(CHAIN[step], "", headers={"Location": "/dav/chain/%d/" % (step + 1)})
            return principal_reply(req, path)
        if path == "/dav/downgrade/":
            return core.Reply(301, "", headers={"Location": self.ctx.base("http") + "/dav/plain/"})
        if path == "/dav/plain/":
            return principal_reply(req, "/dav/plain/")
        if path == "/dav/absolute/":
            return principal_reply(req, self.ctx.base("http") + "/dav/absolute-principal/")
        if path == "/dav/absolute-principal/":
            return home_reply(req, self.ctx.base("http") + "/dav/cal/")
        if path.startswith("/dav/cal/"):
            return self.calendar_home(req)
        return core.Reply(404, "not here", content_type="text/plain")

    # ---- /dav/cal/

    def calendar_home(self, req):
        path = req.path
        if path == "/dav/cal/" and req.method == "PROPFIND":
            if wants(req, "current-user-principal"):
                return principal_reply(req, "/dav/cal/")
            if wants(req, "calendar-home-set"):
                return home_reply(req, "/dav/cal/")
            items = [response("/dav/cal/", "<D:resourcetype><D:collection/></D:resourcetype>")]
            items += [self.calendar_response(c) for c in self.calendars]
            return multistatus(items, self.cut_list)
        if req.method == "REPORT":
            items = []
            for href, res in sorted(self.resources.items()):
                if href.startswith(path) and href != path:
                    items.append(response(href, "<D:getetag>%s</D:getetag><C:calendar-data>%s"
                                                "</C:calendar-data>" % (escape(res["etag"]),
                                                                        escape(res["data"]))))
            if not items:
                return multistatus([]) if not self.cut_report else xml_reply(MULTISTATUS_OPEN)
            return multistatus(items, self.cut_report)
        if req.method == "PUT":
            current = self.resources.get(path)
            if current is not None and req.header("If-None-Match") == "*":
                return core.Reply(412, "exists")
            match = req.header("If-Match")
            if match is not None and (current is None or current["etag"] != match):
                return core.Reply(412, "changed")
            self.counter += 1
            etag = '"%d"' % self.counter
            self.resources[path] = {"etag": etag, "data": req.body.decode("utf-8")}
            return core.Reply(201 if current is None else 204, "", headers={"ETag": etag})
        if req.method == "DELETE":
            if self.resources.pop(path, None) is None:
                return core.Reply(404, "missing")
            return core.Reply(204, "")
        return core.Reply(405, "not allowed")

    def calendar_response(self, cal):
        found, missing = "", ""
        if cal.get("calendar", True):
            found += "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
        else:
            found += "<D:resourcetype><D:collection/></D:resourcetype>"

        def prop(key, element, render):
            nonlocal found, missing
            if cal.get(key) is None:
                missing += "<%s/>" % element
            else:
                found += "<%s>%s</%s>" % (element, render(cal[key]), element)

        prop("displayname", "D:displayname", escape)
        prop("ctag", "CS:getctag", escape)
        prop("color", "I:calendar-color", escape)
        prop("components", "C:supported-calendar-component-set",
             lambda comps: "".join('<C:comp name="%s"/>' % escape(c) for c in comps))
        prop("privileges", "D:current-user-privilege-set",
             lambda privs: "".join("<D:privilege><D:%s/></D:privilege>" % p for p in privs))
        missing += "<C:calendar-timezone/>"
        return response(cal.get("href") or "/dav/cal/%s/" % cal["name"], found, missing)
