"""Static iCalendar feeds under /feeds/ for the subscription (webcal) tests.

  /feeds/named.ics      X-WR-CALNAME "Team feed", X-APPLE-CALENDAR-COLOR #112233;
                        a weekly series with one moved and one cancelled instance,
                        an override whose series is not in the feed, a reminder
  /feeds/plain.ics      no name and no colour; one event
  /feeds/holidays.ics   a holiday sample with a name and alarms
  /feeds/page.html      an HTML page answered with 200
  anything else         404

Seed (service "feeds"): {"files": {"<name>": "<text>"}} adds or replaces a
file (served as text/calendar unless the name ends in .html). State: the
names served.
"""

from . import core


def calendar(header, *events):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Fake//Feeds//EN"] + list(header)
    for event in events:
        lines += ["BEGIN:VEVENT"] + list(event) + ["END:VEVENT"]
    lines.append("END:VCALENDAR")
    return "\r\n".join(lines) + "\r\n"


ALARM = ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:soon", "TRIGGER:-PT30M", "END:VALARM"]

NAMED = calendar(
    ["X-WR-CALNAME:Team feed", "X-APPLE-CALENDAR-COLOR:#112233"],
    ["UID:standup", "DTSTAMP:20260101T000000Z", "DTSTART:20270104T090000Z",
     "DTEND:20270104T091500Z", "RRULE:FREQ=WEEKLY;COUNT=5", "SUMMARY:Standup"] + ALARM,
    ["UID:standup", "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:20270111T090000Z",
     "DTSTART:20270111T100000Z", "DTEND:20270111T101500Z", "SUMMARY:Standup (late)"],
    ["UID:standup", "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:20270118T090000Z",
     "DTSTART:20270118T090000Z", "DTEND:20270118T091500Z", "SUMMARY:Standup",
     "STATUS:CANCELLED"],
    ["UID:orphan", "DTSTAMP:20260101T000000Z", "RECURRENCE-ID:20270105T090000Z",
     "DTSTART:20270105T090000Z", "DTEND:20270105T100000Z", "SUMMARY:Orphan"],
)

PLAIN = calendar(
    [],
    ["UID:lunch", "DTSTAMP:20260101T000000Z", "DTSTART:20270110T120000Z",
     "DTEND:20270110T130000Z", "SUMMARY:Lunch"],
)

HOLIDAYS = calendar(
    ["X-WR-CALNAME:Holidays", "X-APPLE-CALENDAR-COLOR:#D50000"],
    ["UID:seollal-2027", "DTSTAMP:20260101T000000Z", "DTSTART;VALUE=DATE:20270207",
     "DTEND;VALUE=DATE:20270210", "SUMMARY:설날"] + ALARM,
    ["UID:samiljeol-2027", "DTSTAMP:20260101T000000Z", "DTSTART;VALUE=DATE:20270301",
     "DTEND;VALUE=DATE:20270302", "SUMMARY:삼일절"] + ALARM,
)

PAGE = "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Please sign in.</body></html>"

DEFAULT_FILES = {"named.ics": NAMED, "plain.ics": PLAIN, "holidays.ics": HOLIDAYS, "page.html": PAGE}


class Service:
    name = "feeds"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.files = dict(DEFAULT_FILES)

    def seed(self, data):
        self.files.update(data.get("files", {}))

    def state(self):
        return {"files": sorted(self.files)}

    def handle(self, req):
        if not req.path.startswith("/feeds/"):
            return None
        name = req.path[len("/feeds/"):]
        text = self.files.get(name)
        if text is None or req.method not in ("GET", "HEAD"):
            return core.Reply(404, "<html><body>Not found</body></html>", content_type="text/html")
        kind = "text/html; charset=utf-8" if name.endswith(".html") else "text/calendar; charset=utf-8"
        return core.Reply(200, text, content_type=kind)
