#!/usr/bin/env python3
"""One WebDAV request sent as "another device" would, with urllib.

Usage: dav_peer.py METHOD URL USER PASSWORD BODYFILE [Name: value ...]
BODYFILE "-" sends no body. Prints one JSON line: status, headers (names in
lower case), body, and seconds (the exchange alone, body read included).
Redirects are not followed. Loopback only: the caller passes 127.0.0.1.
"""

import base64
import json
import sys
import time
import urllib.error
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def main():
    method, url, user, password, body_file = sys.argv[1:6]
    body = None
    if body_file != "-":
        with open(body_file, "rb") as f:
            body = f.read()
    request = urllib.request.Request(url, data=body, method=method)
    if user or password:
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        request.add_header("Authorization", "Basic " + token)
    for header in sys.argv[6:]:
        name, _, value = header.partition(":")
        request.add_header(name.strip(), value.strip())
    if body is not None and not request.has_header("Content-type"):
        # urllib would label the body a form, which xandikos refuses.
        kind = "text/calendar" if method == "PUT" else "application/xml"
        request.add_header("Content-Type", kind + "; charset=utf-8")
    opener = urllib.request.build_opener(NoRedirect)
    started = time.perf_counter()
    try:
        with opener.open(request, timeout=60) as reply:
            status, headers, data = reply.status, reply.headers, reply.read()
    except urllib.error.HTTPError as error:
        status, headers, data = error.code, error.headers, error.read()
    seconds = time.perf_counter() - started
    print(json.dumps({
        "status": status,
        "headers": {k.lower(): v for k, v in headers.items()},
        "body": data.decode("utf-8", "replace"),
        "seconds": seconds,
    }))


if __name__ == "__main__":
    main()
