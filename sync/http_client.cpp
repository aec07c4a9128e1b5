// sync/http_client.cpp - HttpPerform over platform::HttpTransfer.
//
// Redirects are followed here, one exchange per hop, rather than inside
// libcurl: each hop is checked (https never falls back to http, the test hook
// keeps every hop on loopback), Authorization stays on the origin it was
// meant for, and only the final response's headers are reported.
#include "sync/http_client.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "foundation/translations.h"
#include "platform/http_transport.h"
#include "sync/feed_url.h"
#include "sync/http_test_hook.h"
#include "sync/sync_thread_flags.h"

namespace qv {
namespace {

constexpr int kMaxRedirects = 10;
constexpr int kRedirectFailed = 12156;  // WinHTTP's "redirect failed"

// The requests in flight, so that CancelAllHttpRequests can wake them.
// (1) A transfer is in the set exactly between Register and Unregister of its
//     own HttpPerform, so it outlives every Cancel called on it under mutex.
// (2) shutdown goes from false to true once, only under mutex.
// (3) The mutex is a leaf: nothing else is locked while it is held.
struct OpenRequests {
    std::mutex mutex;
    std::set<platform::HttpTransfer*> transfers;
    std::atomic<bool> shutdown{false};
};

OpenRequests& Open() {
    static OpenRequests* open = new OpenRequests;  // leaked: requests may run during exit
    return *open;
}

std::string ApiErrorText(const std::string& api, int code) {
    return api + " failed (" + std::to_string(code) + ")";
}

bool IsNetworkCode(int code) {
    return code == platform::kHttpErrTimeout || code == platform::kHttpErrNameNotResolved ||
           code == platform::kHttpErrCannotConnect || code == platform::kHttpErrConnectionError;
}

bool IsLoopbackHost(const std::string& host) {
    if (ToLower(host) == "localhost" || host == "::1") return true;
    const std::vector<std::string> parts = Split(host, '.');
    if (parts.size() != 4 || parts[0] != "127") return false;
    for (const std::string& p : parts) {
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(p.c_str()) > 255)
            return false;
    }
    return true;
}

bool SameOrigin(const platform::HttpUrlParts& a, const platform::HttpUrlParts& b) {
    return a.scheme == b.scheme && ToLower(a.host) == ToLower(b.host) && a.port == b.port;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// One block of header lines in the order built, a later line replacing an
// earlier one of the same name in its place.
class HeaderBlock {
public:
    void Set(const std::string& name, const std::string& value) {
        const std::string key = ToLower(Trim(name));
        for (auto& line : lines_) {
            if (line.first == key) {
                line.second = name + ": " + value;
                return;
            }
        }
        lines_.emplace_back(key, name + ": " + value);
    }
    void Remove(const std::string& lowerName) {
        std::erase_if(lines_, [&](const auto& line) { return line.first == lowerName; });
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& line : lines_) out.push_back(line.second);
        return out;
    }

private:
    std::vector<std::pair<std::string, std::string>> lines_;  // (lower-case name, line)
};

void ParseHeaderLines(const std::vector<std::string>& lines, HttpResponse& response) {
    for (const std::string& line : lines) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;  // the status line
        response.headers[ToLower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
}

class InFlightRequest {
public:
    // False when the shutdown flag is already set: nothing was registered.
    bool Register(platform::HttpTransfer* transfer) {
        OpenRequests& open = Open();
        std::lock_guard lock(open.mutex);
        if (open.shutdown) return false;
        open.transfers.insert(transfer);
        transfer_ = transfer;
        return true;
    }
    ~InFlightRequest() {
        if (!transfer_) return;
        OpenRequests& open = Open();
        std::lock_guard lock(open.mutex);
        open.transfers.erase(transfer_);
    }

private:
    platform::HttpTransfer* transfer_ = nullptr;
};

}  // namespace

std::string NetworkErrorText(int code) {
    return Tr("err.network", "Cannot reach the server. Check your network connection.") + " (" +
           std::to_string(code) + ")";
}

HttpResponse HttpPerform(const HttpRequest& request) {
    HttpResponse response;
    SyncThreadFlags::networkFailure = false;
    OpenRequests& open = Open();

    std::string url = NormalizeFeedUrl(request.url);
    if (open.shutdown) {
        response.error = "cancelled";
        return response;
    }
    platform::HttpUrlParts parts;
    if (!platform::SplitHttpUrl(url, parts) || parts.host.empty()) {
        response.error = "invalid url: " + request.url;
        return response;
    }

    const bool hooked = testing::HttpTestHookLinked();
    const testing::HttpTestRoutes routes = hooked ? testing::CurrentHttpTestRoutes()
                                                  : testing::HttpTestRoutes{};
    auto refuseHost = [&] {
        response.error = NetworkErrorText(platform::kHttpErrNameNotResolved);
        SyncThreadFlags::networkFailure = true;
        return response;
    };
    if ((hooked || testing::HttpLoopbackGuardLinked()) && !IsLoopbackHost(parts.host)) return refuseHost();

    if (HasLineBreak(request.method)) {
        response.error = "invalid method";
        return response;
    }
    HeaderBlock headers;
    for (const auto& [name, value] : request.headers) {
        if (HasLineBreak(name) || HasLineBreak(value)) {
            response.error = "invalid header: " + name;
            return response;
        }
        headers.Set(name, value);
    }
    if (!request.username.empty() || !request.password.empty())
        headers.Set("Authorization",
                    "Basic " + Base64Encode(request.username + ":" + request.password));
    if (!request.bearerToken.empty()) {
        if (HasLineBreak(request.bearerToken)) {
            response.error = "invalid header: Authorization";
            return response;
        }
        headers.Set("Authorization", "Bearer " + request.bearerToken);
    }

    platform::HttpTransfer transfer;
    InFlightRequest inFlight;
    if (!inFlight.Register(&transfer)) {
        response.error = "cancelled";
        return response;
    }

    platform::HttpExchange exchange;
    exchange.method = request.method;
    exchange.url = url;
    exchange.headerLines = headers.Lines();
    exchange.body = request.body;
    exchange.timeoutMs = request.timeoutMs;
    exchange.caFile = routes.caFile;

    const platform::HttpUrlParts first = parts;
    platform::HttpExchangeResult result;
    for (int hop = 0;; ++hop) {
        result = transfer.Run(exchange);
        if (result.errorCode != 0 || !request.followRedirects || result.redirectUrl.empty())
            break;
        const int s = result.status;
        if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) break;

        platform::HttpUrlParts next;
        // A target that is no http(s) address, or a step down from https to
        // http, is not followed: the caller gets the redirect itself.
        if (!platform::SplitHttpUrl(result.redirectUrl, next) || next.host.empty()) break;
        if (parts.scheme == "https" && next.scheme == "http") break;
        if (hooked && !IsLoopbackHost(next.host)) return refuseHost();
        if (hop + 1 > kMaxRedirects) {
            result = {};
            result.errorCode = kRedirectFailed;
            break;
        }
        // Credentials stay with the origin they were given for, also when a
        // later hop comes back to it.
        if (!SameOrigin(next, first)) headers.Remove("authorization");
        if ((s == 303 && exchange.method != "HEAD") ||
            ((s == 301 || s == 302) && exchange.method == "POST")) {
            exchange.method = "GET";
            exchange.body.clear();
            headers.Remove("content-type");
            headers.Remove("content-length");
        }
        exchange.headerLines = headers.Lines();
        exchange.url = result.redirectUrl;
        parts = next;
    }

    if (result.errorCode != 0) {
        const int code = result.errorCode;
        if (open.shutdown) {
            response.error = "cancelled";
        } else if (result.bodyTooLarge) {
            response.error = Tr("err.replyTooLarge", "The server's reply is too large.");
        } else if (IsNetworkCode(code)) {
            SyncThreadFlags::networkFailure = true;
            response.error = NetworkErrorText(code);
        } else {
            response.error = ApiErrorText("HTTP request", code);
        }
        return response;
    }
    if (open.shutdown) {
        response.error = "cancelled";
        return response;
    }
    response.status = result.status;
    response.body = std::move(result.body);
    ParseHeaderLines(result.headerLines, response);
    return response;
}

HttpResponse HttpGet(const std::string& url, const std::string& bearerToken) {
    HttpRequest request;
    request.url = url;
    request.bearerToken = bearerToken;
    return HttpPerform(request);
}

void CancelAllHttpRequests() {
    OpenRequests& open = Open();
    std::lock_guard lock(open.mutex);
    open.shutdown = true;
    for (platform::HttpTransfer* transfer : open.transfers) transfer->Cancel();
    open.transfers.clear();
}

bool HttpShutdownRequested() { return Open().shutdown.load(); }

}  // namespace qv
