"""OAuth 2 of both providers: authorization, token, userinfo and "browse".

Paths:
    GET  /o/oauth2/v2/auth                  Google's authorization endpoint
    POST /token                             Google's token endpoint
    GET  /v1/userinfo                       OpenID Connect userinfo (Google bearer)
    GET  /{tenant}/oauth2/v2.0/authorize    Microsoft's authorization endpoint
    POST /{tenant}/oauth2/v2.0/token        Microsoft's token endpoint

The authorization endpoint answers an unknown client or a redirect_uri that
is not http on a loopback host with a 400 page (no redirect), a wrong
response_type, a missing scope or a challenge that is not S256 with an error
redirect, and otherwise 302 to redirect_uri with a one-time code and the
state as received. The token endpoint checks client_id, client_secret (when
the client has one), the code (single use, same client, same tenant), the
same redirect_uri as the authorization, code_verifier against the S256
challenge, and on a Microsoft refresh the scope. Errors are JSON
{"error", "error_description"} with 400 (401 for invalid_client).

Commands:
    {"cmd": "oauth", "clients": {id: {"secret": s or absent, "provider":
        "google"|"microsoft" or absent}}, "accessTtl": seconds (null: replies
        without expires_in), "rotateRefresh": bool (a refresh answer carries
        a new refresh token, and the old one dies), "invalidGrant": N (the next
        N token requests get invalid_grant)} - each member optional
    {"cmd": "browse", "url": the authorization address, "first": [paths asked
        of the listener before the redirect], "state": absent keeps it, null
        drops it, a text replaces it, "error": code and "errorDescription":
        text (the redirect carries them instead of the code), "send": false
        (no redirect at all), "host": a host to reach the listener on instead
        of the redirect's own}
        -> {"authorizeStatus", "location", "first": [{"path", "status",
            "page"}], "sent" (the address asked), "status", "page"}

Seed data: {"clients": as above, "users": [{"sub", "email", "name"}] (the
first one signs in), "refreshTokens": [{"token", "client", "scope",
"user"}], "accessTokens": [{"token", "client", "expiresIn", "user"}]}.

State: {"clients", "authorizations": [the query of each accepted
authorization], "exchanges": [{"grant", "client", "tenant", "ok", "error",
"pkce" ("S256" when the verifier matched), "secretChecked", "scope"}],
"accessTokens": n, "refreshTokens": [tokens]}.
"""

import base64
import hashlib
import http.client
import json
import re
import secrets
import ssl
from urllib.parse import parse_qsl, urlencode, urlsplit

from . import core

LOOPBACK_HOSTS = ("127.0.0.1", "localhost", "[::1]", "::1")
MICROSOFT = re.compile(r"^/([^/]+)/oauth2/v2\.0/(authorize|token)$")
DEFAULT_CLIENTS = {
    "test-google-client": {"secret": "test-google-secret", "provider": "google"},
    "test-microsoft-client": {"provider": "microsoft"},
}
DEFAULT_USER = {"sub": "100000000000000000001", "email": "user@example.com",
                "name": "Test User"}


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii", "replace")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def loopback_redirect(uri):
    try:
        parts = urlsplit(uri)
        return parts.scheme == "http" and parts.hostname in ("127.0.0.1", "localhost", "::1") \
            and parts.port is not None
    except ValueError:
        return False


def first(form, name):
    values = form.get(name)
    return values[0] if values else None


class OAuthError(Exception):
    def __init__(self, error, description, status=400):
        super().__init__(error)
        self.error, self.description, self.status = error, description, status


class Service:
    name = "oauth"

    def __init__(self, ctx):
        self.ctx = ctx
        self.reset()

    def reset(self):
        self.clients = json.loads(json.dumps(DEFAULT_CLIENTS))
        self.users = [dict(DEFAULT_USER)]
        self.access_ttl = 3600
        self.rotate_refresh = False
        self.invalid_grant = 0
        self.codes = {}
        self.access = {}
        self.refresh = {}
        self.authorizations = []
        self.exchanges = []

    def seed(self, data):
        self.configure(data)
        if "users" in data:
            self.users = [dict(u) for u in data["users"]] or [dict(DEFAULT_USER)]
        for r in data.get("refreshTokens", []):
            self.refresh[r["token"]] = {"client": r.get("client"), "scope": r.get("scope", ""),
                                        "user": r.get("user"), "provider": self.provider_of(r)}
        for a in data.get("accessTokens", []):
            self.issue_token(token=a["token"], client=a.get("client"), user=a.get("user"),
                             ttl=a.get("expiresIn", 3600))

    def state(self):
        return {"clients": self.clients, "authorizations": self.authorizations,
                "exchanges": self.exchanges, "accessTokens": len(self.access),
                "refreshTokens": sorted(self.refresh)}

    def configure(self, msg):
        if "clients" in msg:
            self.clients = {k: dict(v or {}) for k, v in msg["clients"].items()}
        if "accessTtl" in msg:
            self.access_ttl = msg["accessTtl"]
        if "rotateRefresh" in msg:
            self.rotate_refresh = bool(msg["rotateRefresh"])
        if "invalidGrant" in msg:
            self.invalid_grant = int(msg["invalidGrant"])

    # ---- tokens for the API modules

    def provider_of(self, record):
        client = self.clients.get(record.get("client") or "")
        return (client or {}).get("provider")

    def user(self, email=None):
        for u in self.users:
            if email is None or u.get("email") == email:
                return u
        return self.users[0]

    def issue_token(self, token=None, client=None, user=None, ttl=None, scope="", provider=None):
        token = token or "at-" + secrets.token_urlsafe(24)
        ttl = 3600 if ttl is None else ttl
        self.access[token] = {"client": client, "user": user, "scope": scope,
                              "expires": self.ctx.now() + ttl,
                              "provider": provider or self.provider_of({"client": client})}
        return token

    def check_bearer(self, token, service=None):
        record = self.access.get(token)
        if record is None or record["expires"] <= self.ctx.now():
            return False
        if service is None or record["provider"] is None:
            return True
        family = "microsoft" if service.startswith(("graph", "microsoft")) else "google"
        return record["provider"] == family

    # ---- the served paths

    def handle(self, req):
        if req.path == "/o/oauth2/v2/auth" and req.method == "GET":
            return self.authorize(req, "google", None)
        if req.path == "/token" and req.method == "POST":
            return self.token(req, "google", None)
        if req.path == "/v1/userinfo" and req.method == "GET":
            return self.userinfo(req)
        m = MICROSOFT.match(req.path)
        if m and m.group(2) == "authorize" and req.method == "GET":
            return self.authorize(req, "microsoft", m.group(1))
        if m and m.group(2) == "token" and req.method == "POST":
            return self.token(req, "microsoft", m.group(1))
        return None

    def client(self, client_id, provider):
        client = self.clients.get(client_id or "")
        if client is None or client.get("provider", provider) != provider:
            raise OAuthError("invalid_client", "The OAuth client was not found.", 401)
        return client

    def authorize(self, req, provider, tenant):
        q = {k: v[0] for k, v in req.query.items()}
        try:
            self.client(q.get("client_id"), provider)
        except OAuthError as e:
            return core.Reply(400, "<h1>Error 400: %s</h1>" % e.error, content_type="text/html")
        redirect = q.get("redirect_uri", "")
        if not loopback_redirect(redirect):
            return core.Reply(400, "<h1>Error 400: redirect_uri_mismatch</h1>",
                              content_type="text/html")
        error = None
        if q.get("response_type") != "code":
            error = ("unsupported_response_type", "response_type must be code")
        elif not q.get("scope"):
            error = ("invalid_scope", "scope is missing")
        elif not q.get("code_challenge") or q.get("code_challenge_method") != "S256":
            error = ("invalid_request", "a code_challenge with method S256 is required")
        back = []
        if error:
            back += [("error", error[0]), ("error_description", error[1])]
        else:
            code = "code-" + secrets.token_urlsafe(24)
            self.codes[code] = {"client": q["client_id"], "redirect_uri": redirect,
                                "challenge": q["code_challenge"], "scope": q["scope"],
                                "tenant": tenant, "user": self.user().get("email")}
            self.authorizations.append(dict(q, provider=provider, tenant=tenant))
            back.append(("code", code))
        if "state" in q:
            back.append(("state", q["state"]))
        return core.Reply(302, b"", [("Location", redirect + "?" + urlencode(back))])

    def token(self, req, provider, tenant):
        form = req.form()
        grant = first(form, "grant_type")
        record = {"grant": grant, "client": first(form, "client_id"), "tenant": tenant,
                  "ok": False, "error": None, "pkce": None, "secretChecked": False,
                  "scope": first(form, "scope")}
        self.exchanges.append(record)
        try:
            client = self.client(record["client"], provider)
            if client.get("secret") is not None:
                if first(form, "client_secret") != client["secret"]:
                    raise OAuthError("invalid_client", "The client secret is wrong.", 401)
                record["secretChecked"] = True
            if self.invalid_grant > 0:
                self.invalid_grant -= 1
                raise OAuthError("invalid_grant", "The grant was revoked.")
            if grant == "authorization_code":
                body = self.redeem_code(form, record, tenant)
            elif grant == "refresh_token":
                body = self.redeem_refresh(form, record, provider)
            else:
                raise OAuthError("unsupported_grant_type", "grant_type is not supported")
        except OAuthError as e:
            record["error"] = e.error
            return core.json_reply(e.status, {"error": e.error, "error_description": e.description})
        record["ok"] = True
        return core.Reply(200, body, [("Cache-Control", "no-store")])

    def redeem_code(self, form, record, tenant):
        code = self.codes.pop(first(form, "code") or "", None)  # single use, even when refused
        if code is None or code["client"] != record["client"] or code["tenant"] != tenant:
            raise OAuthError("invalid_grant", "The code is unknown, used or expired.")
        if first(form, "redirect_uri") != code["redirect_uri"]:
            raise OAuthError("invalid_grant", "redirect_uri differs from the authorization's.")
        verifier = first(form, "code_verifier") or ""
        if not verifier or s256(verifier) != code["challenge"]:
            raise OAuthError("invalid_grant", "The code_verifier does not match the challenge.")
        record["pkce"] = "S256"
        refresh = "rt-" + secrets.token_urlsafe(24)
        self.refresh[refresh] = {"client": record["client"], "scope": code["scope"],
                                 "user": code["user"],
                                 "provider": self.provider_of({"client": record["client"]})}
        return self.answer(record["client"], code["scope"], code["user"], refresh)

    def redeem_refresh(self, form, record, provider):
        token = first(form, "refresh_token") or ""
        known = self.refresh.get(token)
        if known is None or known["client"] not in (None, record["client"]):
            raise OAuthError("invalid_grant", "Token has been expired or revoked.")
        scope = first(form, "scope")
        if provider == "microsoft" and not scope:
            raise OAuthError("invalid_request",
                             "The request body must contain the following parameter: 'scope'.")
        new_refresh = None
        if self.rotate_refresh:
            del self.refresh[token]
            new_refresh = "rt-" + secrets.token_urlsafe(24)
            self.refresh[new_refresh] = dict(known, client=record["client"])
        return self.answer(record["client"], scope or known["scope"], known["user"], new_refresh)

    def answer(self, client, scope, user, refresh):
        ttl = self.access_ttl
        body = {"access_token": self.issue_token(client=client, user=user, scope=scope,
                                                 ttl=3600 if ttl is None else ttl),
                "token_type": "Bearer", "scope": scope}
        if ttl is not None:
            body["expires_in"] = ttl
        if refresh:
            body["refresh_token"] = refresh
        if "openid" in (scope or "").split():
            body["id_token"] = self.id_token(client, user)
        return body

    def id_token(self, client, email):
        def part(obj):
            return base64.urlsafe_b64encode(json.dumps(obj).encode()).rstrip(b"=").decode()
        u = self.user(email)
        claims = {"iss": "fake-services", "aud": client, "sub": u.get("sub"),
                  "email": u.get("email"), "name": u.get("name"), "iat": int(self.ctx.now()),
                  "exp": int(self.ctx.now()) + 3600}
        return part({"alg": "none", "typ": "JWT"}) + "." + part(claims) + "."

    def userinfo(self, req):
        record = self.access.get(req.bearer() or "")
        if not self.check_bearer(req.bearer(), "google"):
            return core.json_reply(401, {"error": {
                "code": 401, "message": "Request had invalid authentication credentials.",
                "status": "UNAUTHENTICATED"}})
        u = self.user(record.get("user"))
        return core.json_reply(200, {"sub": u.get("sub"), "email": u.get("email"),
                                     "email_verified": True, "name": u.get("name")})

    # ---- control commands

    def cmd_oauth(self, msg):
        with self.ctx.lock:
            self.configure(msg)
        return {}

    def cmd_browse(self, msg):
        """Acts as the browser; runs without the state lock, since it asks
        this very server."""
        out = {"first": []}
        url = urlsplit(msg["url"])
        if url.hostname != "127.0.0.1" or url.port not in self.ctx.ports.values():
            raise ValueError("browse only visits this server: " + msg["url"])
        target = url.path + ("?" + url.query if url.query else "")
        if url.scheme == "https":
            conn = http.client.HTTPSConnection("127.0.0.1", url.port, timeout=10,
                                               context=ssl._create_unverified_context())
        else:
            conn = http.client.HTTPConnection("127.0.0.1", url.port, timeout=10)
        conn.request("GET", target)
        reply = conn.getresponse()
        out["authorizeStatus"] = reply.status
        body = reply.read().decode("utf-8", "replace")
        conn.close()
        location = reply.getheader("Location")
        if reply.status != 302 or not location:
            out["page"] = body
            return out
        out["location"] = location
        back = urlsplit(location)
        host = msg.get("host") or back.hostname
        if host.strip("[]") not in ("127.0.0.1", "localhost", "::1"):
            raise ValueError("the redirect leaves loopback: " + location)
        port = back.port
        for path in msg.get("first", []):
            status, page = self.visit(host, port, path)
            out["first"].append({"path": path, "status": status, "page": page})
        if msg.get("send", True) is False:
            return out
        pairs = parse_qsl(back.query, keep_blank_values=True)
        state = [v for k, v in pairs if k == "state"]
        if "error" in msg:
            pairs = [("error", msg["error"])]
            if "errorDescription" in msg:
                pairs.append(("error_description", msg["errorDescription"]))
            pairs += [("state", s) for s in state]
        if "state" in msg:
            pairs = [(k, v) for k, v in pairs if k != "state"]
            if msg["state"] is not None:
                pairs.append(("state", msg["state"]))
        path = back.path + ("?" + urlencode(pairs) if pairs else "")
        out["sent"] = "http://%s:%d%s" % (host if ":" not in host.strip("[]") else
                                          "[" + host.strip("[]") + "]", port, path)
        out["status"], out["page"] = self.visit(host, port, path)
        return out

    @staticmethod
    def visit(host, port, path):
        """One GET to the program's listener, as a browser sends it."""
        name = host.strip("[]")
        conn = http.client.HTTPConnection(name, port, timeout=10)
        try:
            conn.request("GET", path, headers={"Accept": "text/html"})
            reply = conn.getresponse()
            return reply.status, reply.read().decode("utf-8", "replace")
        except (OSError, http.client.HTTPException) as e:
            return 0, "%s: %s" % (type(e).__name__, e)
        finally:
            conn.close()
