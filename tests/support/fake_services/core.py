"""The fake services server: HTTP(S) on loopback, router, request log, fault
rules, clock and the control loop (standard library only).

Start-up: binds 127.0.0.1 on two free ports, a plain one and a TLS one whose
certificate (IP 127.0.0.1 and ::1, DNS localhost) is signed by a throw-away
authority made with the openssl command in a temporary folder (removed on
exit). Its first line on standard output is
    {"http": P, "https": Q, "ca": "<authority PEM path>"}

Control: one JSON object per line on standard input, one JSON line answered on
standard output. Every command has "cmd"; every answer has "ok" (false with
"error" when the command failed). The served ports carry no control routes.

    {"cmd": "reset"}                            every service's reset(), the log,
                                                the faults and the clock cleared
    {"cmd": "seed", "service": S, "data": {..}} S.seed(data)
    {"cmd": "state", "service": S}              {"ok", "state": S.state()}
    {"cmd": "requests", "clear": bool}          {"ok", "requests": [{"method", "path"
                                                (as received, no query), "query" (raw),
                                                "headers": [[name, value]...], "body"
                                                (text), "scheme"}]}; clear empties it after
    {"cmd": "fault", "method": M, "path": RE, "times": N, "then": {..}}
        M: a method or absent for any; RE: searched in the path as received;
        N: how many matching requests it takes (default 1, -1 for all).
        then: "delay" (seconds, first), then one of: "status" with optional
        "headers" ({name: value} or [[name, value]]) and "body" (text, or
        JSON when an object or list); or "action": "hang" (no answer until
        the server ends), "close" (the connection closed unanswered),
        "truncate" (the real answer announced in full, half of it sent, then
        closed), "redirect" ("location", "status" default 302). With only
        "delay" the request is then served normally.
    {"cmd": "clock", "now": T}                  fake epoch seconds; null for real time
    {"cmd": "stop"}                             answers, then ends
    any other "cmd": X                          the service that has a method
                                                cmd_X(msg) answers it (a dict, "ok"
                                                added); it runs without the state lock

The server also ends on end of file on standard input and on SIGTERM.
"""

import email.utils
import importlib
import json
import os
import pkgutil
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote


class Request:
    def __init__(self, method, raw_target, headers, body, scheme, base):
        self.method = method.upper()
        raw_path, _, raw_query = raw_target.partition("?")
        self.raw_path = raw_path
        self.raw_query = raw_query
        self.path = unquote(raw_path)
        self.query = parse_qs(raw_query, keep_blank_values=True)
        self.headers = headers
        self.body = body
        self.scheme = scheme
        self.base = base

    def header(self, name):
        lower = name.lower()
        for key, value in self.headers:
            if key.lower() == lower:
                return value
        return None

    def json(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None

    def form(self):
        """The body as an application/x-www-form-urlencoded dict of lists."""
        try:
            return parse_qs(self.body.decode("utf-8"), keep_blank_values=True)
        except UnicodeDecodeError:
            return {}

    def bearer(self):
        value = self.header("Authorization")
        if value and value[:7].lower() == "bearer ":
            return value[7:].strip()
        return None


class Reply:
    def __init__(self, status, body=b"", headers=None, content_type=None):
        self.status = status
        self.headers = list(headers.items()) if isinstance(headers, dict) else list(headers or [])
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            content_type = content_type or "application/json"
        elif isinstance(body, str):
            body = body.encode()
        self.body = body
        if content_type and not any(k.lower() == "content-type" for k, _ in self.headers):
            self.headers.append(("Content-Type", content_type))


def json_reply(status, obj):
    return Reply(status, obj)


class Context:
    """What every service shares: the clock, the tokens, the other services.

    check_bearer(token, service) is true for an unexpired access token the
    oauth module issued; with a service name it must also be that family's
    ("graph..." or "microsoft..." for Microsoft tokens, anything else for
    Google's; a token issued without a client passes for every service).
    issue_token(token=None, client=None, user=None, ttl=None, scope="",
    provider=None) makes one and returns it.
    """

    def __init__(self):
        self.lock = threading.RLock()
        self.services = {}
        self.fake_now = None
        self.ports = {}

    def now(self):
        return self.fake_now if self.fake_now is not None else time.time()

    def http_date(self):
        return email.utils.formatdate(self.now(), usegmt=True)

    def base(self, scheme="https"):
        return "%s://127.0.0.1:%d" % (scheme, self.ports[scheme])

    def check_bearer(self, token, service=None):
        oauth = self.services.get("oauth")
        return bool(token) and oauth is not None and oauth.check_bearer(token, service)

    def issue_token(self, **kwargs):
        return self.services["oauth"].issue_token(**kwargs)


class Fault:
    def __init__(self, msg):
        self.method = (msg.get("method") or "").upper() or None
        self.path = re.compile(msg.get("path") or "")
        times = msg.get("times", 1)
        self.times = -1 if times is None else int(times)
        self.then = msg.get("then") or {}

    def take(self, req):
        if self.times == 0 or (self.method and self.method != req.method):
            return False
        if not self.path.search(req.raw_path):
            return False
        if self.times > 0:
            self.times -= 1
        return True


def discover_services(ctx):
    package = __name__.rpartition(".")[0]
    folder = os.path.dirname(os.path.abspath(__file__))
    services = {}
    for info in sorted(pkgutil.iter_modules([folder]), key=lambda m: m.name):
        if info.name in ("core", "__main__"):
            continue
        module = importlib.import_module(package + "." + info.name if package else info.name)
        cls = getattr(module, "Service", None)
        if cls is not None:
            service = cls(ctx)
            services[service.name] = service
    return services


class App:
    def __init__(self):
        self.ctx = Context()
        self.log = []
        self.faults = []
        self.stopping = threading.Event()
        self.ctx.services = discover_services(self.ctx)

    # ---- the served side

    def record(self, req):
        with self.ctx.lock:
            self.log.append({
                "method": req.method, "path": req.raw_path, "query": req.raw_query,
                "headers": [[k, v] for k, v in req.headers],
                "body": req.body.decode("utf-8", "replace"), "scheme": req.scheme})

    def take_fault(self, req):
        with self.ctx.lock:
            for fault in self.faults:
                if fault.take(req):
                    return fault.then
        return None

    def dispatch(self, req):
        with self.ctx.lock:
            for service in self.ctx.services.values():
                reply = service.handle(req)
                if reply is not None:
                    return reply
        return Reply(404, {"error": "not found: " + req.path})

    # ---- the control side

    def service(self, msg):
        name = msg.get("service")
        if name not in self.ctx.services:
            raise ValueError("unknown service: %r" % (name,))
        return self.ctx.services[name]

    def command(self, msg):
        cmd = msg.get("cmd")
        if cmd == "reset":
            with self.ctx.lock:
                for service in self.ctx.services.values():
                    service.reset()
                self.log.clear()
                self.faults.clear()
                self.ctx.fake_now = None
            return {}
        if cmd == "seed":
            with self.ctx.lock:
                self.service(msg).seed(msg.get("data") or {})
            return {}
        if cmd == "state":
            with self.ctx.lock:
                return {"state": self.service(msg).state()}
        if cmd == "requests":
            with self.ctx.lock:
                out = list(self.log)
                if msg.get("clear"):
                    self.log.clear()
            return {"requests": out}
        if cmd == "fault":
            fault = Fault(msg)
            with self.ctx.lock:
                self.faults.append(fault)
            return {}
        if cmd == "clock":
            now = msg.get("now")
            with self.ctx.lock:
                self.ctx.fake_now = None if now is None else float(now)
            return {}
        if cmd == "stop":
            self.stopping.set()
            return {}
        for service in self.ctx.services.values():
            handler = getattr(service, "cmd_" + str(cmd), None)
            if handler is not None:
                return handler(msg) or {}
        raise ValueError("unknown command: %r" % (cmd,))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QvFakeServices/1.0"
    app = None  # set on the subclass made per server

    def log_message(self, fmt, *args):
        pass

    def date_time_string(self, timestamp=None):
        return self.app.ctx.http_date()

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def read_body(self):
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, reply, truncate=False):
        self.send_response(reply.status)
        for name, value in reply.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if truncate:
            self.wfile.write(reply.body[:len(reply.body) // 2])
            self.wfile.flush()
            self.drop()
        else:
            self.wfile.write(reply.body)

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def handle_any(self):
        scheme = self.server.scheme
        req = Request(self.command, self.path, list(self.headers.items()), self.read_body(),
                      scheme, self.app.ctx.base(scheme))
        self.app.record(req)
        then = self.app.take_fault(req)
        if then is not None:
            if then.get("delay"):
                time.sleep(float(then["delay"]))
            action = then.get("action")
            if action == "hang":
                self.app.stopping.wait()
                self.drop()
                return
            if action == "close":
                self.drop()
                return
            if action == "redirect":
                self.send(Reply(int(then.get("status", 302)), b"",
                                [("Location", then.get("location", "/"))]))
                return
            if "status" in then:
                self.send(Reply(int(then["status"]), then.get("body", b""), then.get("headers")))
                return
            if action == "truncate":
                self.send(self.app.dispatch(req), truncate=True)
                return
        try:
            reply = self.app.dispatch(req)
        except Exception as e:  # a fault in a module is the module's, not the client's
            reply = Reply(500, {"error": "fake server error: %s: %s" % (type(e).__name__, e)})
        self.send(reply)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64
    scheme = "http"


class TlsServer(Server):
    scheme = "https"
    context = None

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # never finishes it cannot stall the others.
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def make_authority(folder):
    """A throw-away authority and a server certificate it signed."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Quorvanta test authority",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    return (os.path.join(folder, n) for n in ("ca.pem", "server.pem", "server.key"))


def main():
    folder = tempfile.mkdtemp(prefix="qv-fake-services-")
    out = sys.stdout
    try:
        ca, cert, key = make_authority(folder)
        app = App()
        handler = type("BoundHandler", (Handler,), {"app": app})
        plain = Server(("127.0.0.1", 0), handler)
        tls = TlsServer(("127.0.0.1", 0), handler)
        tls.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.context.load_cert_chain(cert, key)
        app.ctx.ports = {"http": plain.server_address[1], "https": tls.server_address[1]}
        for s in (plain, tls):
            threading.Thread(target=s.serve_forever, daemon=True).start()

        def on_term(signum, frame):
            raise SystemExit(0)
        signal.signal(signal.SIGTERM, on_term)

        out.write(json.dumps({"http": app.ctx.ports["http"], "https": app.ctx.ports["https"],
                              "ca": ca}) + "\n")
        out.flush()
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                msg = json.loads(line)
                if not isinstance(msg, dict):
                    raise ValueError("a command is a JSON object")
                answer = dict(app.command(msg))
                answer["ok"] = True
            except Exception as e:
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            out.write(json.dumps(answer) + "\n")
            out.flush()
            if app.stopping.is_set():
                break
        app.stopping.set()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)
