// sync/caldav_request.cpp - CalDavRequest.
//
// The HTTP client's own redirect handling is switched off: CalDAV needs the
// method and body kept on every hop (PROPFIND and REPORT are not GET), and a
// limit of its own.
#include "sync/caldav_request.h"

#include "foundation/text.h"
#include "platform/http_transport.h"
#include "sync/feed_url.h"
#include "sync/url_resolve.h"

namespace qv {
namespace {

constexpr int kMaxRedirects = 4;

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 307 || status == 308; }

// Credentials given for first may be sent to next: the same host and port
// with the same scheme, or the step up from http to https on that host.
bool CredentialsMayFollow(const platform::HttpUrlParts& first, const platform::HttpUrlParts& next) {
    if (ToLower(first.host) != ToLower(next.host)) return false;
    if (first.scheme == next.scheme) return first.port == next.port;
    if (first.scheme != "http" || next.scheme != "https") return false;
    return first.port == next.port || (first.port == 80 && next.port == 443);
}

}  // namespace

HttpResponse CalDavRequest(const std::string& method, const std::string& address,
                           const CalDavCredentials& credentials, const std::string& body,
                           const std::string& depth, const HttpHeaders& extraHeaders) {
    HttpRequest request;
    request.method = method;
    request.url = address;
    request.username = credentials.username;
    request.password = credentials.password;
    request.body = body;
    request.followRedirects = false;
    if (!body.empty())
        request.headers.emplace_back("Content-Type", method == "PUT" ? "text/calendar; charset=utf-8"
                                                                     : "application/xml; charset=utf-8");
    if (!depth.empty()) request.headers.emplace_back("Depth", depth);
    for (const auto& header : extraHeaders) request.headers.push_back(header);

    platform::HttpUrlParts first;
    const bool firstOk = platform::SplitHttpUrl(NormalizeFeedUrl(address), first);
    bool withCredentials = true;

    HttpResponse response = HttpPerform(request);
    for (int hop = 0; hop < kMaxRedirects && IsRedirect(response.status); ++hop) {
        const std::string next = ResolveHref(request.url, response.Header("location"));
        platform::HttpUrlParts current, target;
        const bool currentOk = platform::SplitHttpUrl(NormalizeFeedUrl(request.url), current);
        const bool targetOk = platform::SplitHttpUrl(NormalizeFeedUrl(next), target);
        if (currentOk && current.scheme == "https" && StartsWithNoCase(Trim(next), "http://")) break;
        // Once dropped, the credentials stay dropped: a later hop back to the
        // first host was chosen by a server they were not meant for.
        withCredentials = withCredentials && firstOk && targetOk && CredentialsMayFollow(first, target);
        if (!withCredentials) {
            request.username.clear();
            request.password.clear();
        }
        request.url = next;
        response = HttpPerform(request);
    }
    return response;
}

}  // namespace qv
