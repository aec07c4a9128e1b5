// sync/caldav_request.h - CalDavRequest: every request to a CalDAV server,
// with Basic credentials, the content type by method, the Depth header and
// redirects followed by hand (at most 4, never from https down to http).
#pragma once

#include <string>

#include "sync/http_client.h"

namespace qv {

struct CalDavCredentials {
    std::string username;  // plain text, in memory only
    std::string password;
};

// Headers in order: "Content-Type" when body is non-empty ("text/calendar;
// charset=utf-8" for PUT, "application/xml; charset=utf-8" otherwise), "Depth"
// when depth is non-empty, then extraHeaders. A 301, 302, 307 or 308 is
// followed up to 4 times to ResolveHref(current address, Location), with the
// same method, body and headers; a redirect from https to http is returned as
// it is, and so is a fifth. The credentials go along only while every hop
// stays on the first address's host and port with the same scheme, or goes
// from http to https on that host (default ports counting as the same).
// Transport failures come back in the response (status 0).
HttpResponse CalDavRequest(const std::string& method, const std::string& address,
                           const CalDavCredentials& credentials, const std::string& body,
                           const std::string& depth, const HttpHeaders& extraHeaders = {});

}  // namespace qv
