#!/usr/bin/env python3
"""Loopback HTTP test server for the Quorvanta tests (standard library only).

Listens on 127.0.0.1 only, on three free ports: "http", "alt" (a second plain
port, for redirects that change the port) and "https" (a throw-away
certificate made with the openssl command at start-up, in a temporary folder
removed on exit; its PEM path is reported as "ca"). Prints one JSON line with
the ports, then serves until its standard input closes.

Routes (any method; unknown paths echo):
  /echo...            JSON {method, path, headers: [[name, value], ...] in the
                      order and case received, body}
  /gzip, /deflate     a known text, compressed with that coding; ?cut=N leaves
                      off the last N bytes, &close=1 sends no length and closes
  /headers            repeated, mixed-case and padded response headers
  /status/<n>         status n; the body is the query's "body" value
  /hang               reads the request, then never answers
  /close              reads the request, then closes without a reply
  /truncated          announces 1000 body bytes, sends 10, closes
  /redirect?to=U&code=N   status N (302 by default) with Location U
  /chain/<n>          n redirects (302) down to /chain/0, which echoes
"""

import gzip
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

COMPRESSED_TEXT = ("compressed hello " * 64).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QvTestServer/1.0"

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def __getattr__(self, name):
        # Every verb (PROPFIND, REPORT, PATCH, ...) goes to one handler.
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        body = self.read_body()
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        path = url.path
        if path in ("/gzip", "/deflate"):
            coding = path[1:]
            data = gzip.compress(COMPRESSED_TEXT) if coding == "gzip" else zlib.compress(COMPRESSED_TEXT)
            data = data[:len(data) - int(query.get("cut", ["0"])[0])]
            if query.get("close", ["0"])[0] == "1":
                self.send_response(200)
                self.send_header("Content-Encoding", coding)
                self.end_headers()
                self.wfile.write(data)
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            else:
                self.reply(200, data, [("Content-Encoding", coding)])
        elif path == "/headers":
            self.reply(200, b"ok", [("ETaG", '"abc-1"'), ("X-Repeat", "one"),
                                    ("x-repeat", "two"), ("X-Padded", "   padded value   ")])
        elif path.startswith("/status/"):
            text = query.get("body", [""])[0].encode()
            self.reply(int(path[len("/status/"):]), text, [("Content-Type", "text/plain")])
        elif path == "/hang":
            time.sleep(120)
            self.close_connection = True
        elif path == "/close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path == "/redirect":
            code = int(query.get("code", ["302"])[0])
            self.reply(code, b"", [("Location", query["to"][0])])
        elif path.startswith("/chain/") and int(path[len("/chain/"):]) > 0:
            n = int(path[len("/chain/"):])
            self.reply(302, b"", [("Location", "/chain/%d" % (n - 1))])
        else:
            echo = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self.reply(200, json.dumps(echo).encode(), [("Content-Type", "application/json")])


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


class TlsServer(Server):
    context = None

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # never finishes it cannot stall the others.
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    folder = tempfile.mkdtemp(prefix="qv-test-server-")
    try:
        cert, key = make_certificate(folder)
        plain = Server(("127.0.0.1", 0), Handler)
        alt = Server(("127.0.0.1", 0), Handler)
        tls = TlsServer(("127.0.0.1", 0), Handler)
        tls.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.context.load_cert_chain(cert, key)
        for s in (plain, alt, tls):
            serve(s)
        print(json.dumps({"http": plain.server_address[1], "alt": alt.server_address[1],
                          "https": tls.server_address[1], "ca": cert}), flush=True)
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    os._exit(0)


if __name__ == "__main__":
    main()
