// sync/http_client.h - HttpPerform: every web request of the program, run
// synchronously on the calling thread, and the process-wide cancellation used
// at shutdown. Transport failures never throw: they come back as status 0 with
// an error text. Any status from a server (4xx and 5xx included) is a
// response, not a failure; callers decide with IsSuccess and ThrowHttpError.
// JSON conveniences: sync/http_json.h; form bodies: sync/http_form.h.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qv {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;  // in sending order

struct HttpRequest {
    std::string method = "GET";   // any verb, sent unchanged
    std::string url;              // absolute; passed through NormalizeFeedUrl first;
                                  // only http and https are spoken
    HttpHeaders headers;          // a later pair replaces an earlier one of the same name;
                                  // no CR or LF in names or values
    std::string body;             // bytes, sent unchanged; no body when empty
    std::string username;         // Basic authentication when this or password is non-empty
    std::string password;
    std::string bearerToken;      // Bearer authentication when non-empty (wins over Basic)
    int timeoutMs = 30000;        // for connecting and for each wait for data
    bool followRedirects = true;  // up to 10 hops, never from https to http; Authorization
                                  // is dropped once a hop changes scheme, host or port
};

struct HttpResponse {
    int status = 0;                              // 0 when no response arrived
    std::string body;                            // the whole body, decoded
    std::map<std::string, std::string> headers;  // final response only; names trimmed and
                                                 // lower case, values trimmed; last one wins
    std::string error;                           // "" when a response arrived

    bool IsSuccess() const { return status >= 200 && status <= 299; }
    // The value stored under exactly this (lower-case) name; "" when absent.
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Never throws for network, protocol or server failures. Error texts:
//   "cancelled"                      after CancelAllHttpRequests
//   "invalid url: " + request.url    not an http(s) address with a host
//   "invalid method"                 CR, LF or NUL in the method
//   Tr("err.replyTooLarge", ...)     a body past platform::kHttpMaxBodyBytes; no body kept
//   NetworkErrorText(code)           time-out 12002, name 12007, connect 12029,
//                                    connection 12030 (a body cut short included);
//                                    sets SyncThreadFlags::networkFailure
//   "HTTP request failed (" code ")" anything else (TLS handshake 12157,
//                                    certificate 12175, ...)
HttpResponse HttpPerform(const HttpRequest& request);

// A "GET" with no headers; bearerToken "" for none.
HttpResponse HttpGet(const std::string& url, const std::string& bearerToken);

// Tr("err.network", ...) + " (" + code + ")".
std::string NetworkErrorText(int code);

// Sets the shutdown flag for good and wakes every request in flight; they,
// and every request started later, end at once with "cancelled".
void CancelAllHttpRequests();

// True once CancelAllHttpRequests has run: the program is shutting down.
bool HttpShutdownRequested();

}  // namespace qv
