// platform/http_transport.h - one HTTP exchange over libcurl, the stand-in for
// WinHTTP. An exchange is one request and its one response: no redirects are
// followed here (the caller decides about each hop), no cookies, no caches.
// Failures come back as the WinHTTP error codes the user texts quote, never as
// exceptions. Only http and https are spoken; TLS 1.2 or later, always verified;
// proxies from the environment; gzip and deflate replies decoded, and one that
// does not decode or ends before its end marker is a body cut short. A method
// holding CR, LF or NUL is never sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace qv::platform {

// WinHTTP error codes an exchange can end with.
inline constexpr int kHttpErrTimeout = 12002;         // no progress for timeoutMs
inline constexpr int kHttpErrInternal = 12004;        // anything not listed here
inline constexpr int kHttpErrCancelled = 12017;       // HttpTransfer::Cancel
inline constexpr int kHttpErrNameNotResolved = 12007;
inline constexpr int kHttpErrCannotConnect = 12029;
inline constexpr int kHttpErrConnectionError = 12030;  // send/receive failed, empty reply, body cut short
inline constexpr int kHttpErrInvalidResponse = 12152;
inline constexpr int kHttpErrSecureChannel = 12157;   // TLS handshake
inline constexpr int kHttpErrSecureFailure = 12175;   // certificate refused

// The largest response body taken, decoded or not; well above the 64 MiB
// calendar files may have, so that only a runaway server reaches it.
inline constexpr std::size_t kHttpMaxBodyBytes = std::size_t{256} << 20;

// An absolute address split into its parts; "" host when it has none.
struct HttpUrlParts {
    std::string scheme;        // lower case: "http" or "https"
    std::string host;          // as written, without brackets for IPv6
    int port = 0;              // the scheme's default when the address names none
    std::string pathAndQuery;  // "/" when the address has no path
};

// False for text that is no absolute address or whose scheme is neither
// http nor https (compared without regard to case).
bool SplitHttpUrl(const std::string& url, HttpUrlParts& out);

struct HttpExchange {
    std::string method = "GET";            // sent unchanged
    std::string url;                       // absolute http or https address
    std::vector<std::string> headerLines;  // "Name: value", sent in order after Host,
                                           // User-Agent and Accept-Encoding; no CR or LF
    std::string body;                      // sent unchanged; none when empty
    int timeoutMs = 30000;                 // for connecting, and for each wait for progress
    std::string caFile;                    // trust only these authorities; "" = the system's
    std::size_t maxBodyBytes = kHttpMaxBodyBytes;  // more fails the exchange (bodyTooLarge)
};

struct HttpExchangeResult {
    int errorCode = 0;                     // 0 when a whole response arrived
    int status = 0;                        // 0 unless errorCode is 0
    std::vector<std::string> headerLines;  // the final response's, CR LF removed, status line first
    std::string body;                      // decoded
    std::string redirectUrl;               // absolute target of a 3xx Location, else ""
    bool bodyTooLarge = false;             // ended (kHttpErrInternal) past maxBodyBytes
};

// One request's connection to the network: its own curl multi handle, so that
// Cancel from any thread wakes the waiting Run at once. Run may be called
// several times (one per redirect hop, reusing the connection) but only from
// one thread at a time.
class HttpTransfer {
public:
    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    HttpExchangeResult Run(const HttpExchange& exchange);

    // Thread-safe and idempotent. The running exchange and every later one end
    // with kHttpErrCancelled.
    void Cancel();

private:
    void* multi_ = nullptr;  // CURLM*, lives as long as this object
    std::atomic<bool> cancelled_{false};
};

}  // namespace qv::platform
