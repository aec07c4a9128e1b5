// platform/http_transport_linux.cpp - HttpTransfer over libcurl.
//
// Each transfer owns a multi handle and drives it with curl_multi_poll, so a
// Cancel from another thread (curl_multi_wakeup) ends the wait within a
// millisecond; a progress callback abort would take up to a second. The
// time-out is an idle timer over that same loop: no byte sent or received for
// timeoutMs ends the exchange, like WinHTTP's separate send and receive
// time-outs, so a long download that keeps moving is never cut off.
#include "platform/http_transport.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace qv::platform {
namespace {

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // CURLOPT_NOSIGNAL leaves SIGPIPE to us, and OpenSSL writes with plain
        // write(): a peer that closes mid-send must not kill the process.
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name part of "Name: value", lower case and without surrounding blanks.
std::string HeaderName(const std::string& line) {
    std::string name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return Lower(name);
}

int MapCurlCode(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return kHttpErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kHttpErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kHttpErrCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: return kHttpErrConnectionError;
    case CURLE_SSL_CONNECT_ERROR: return kHttpErrSecureChannel;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return kHttpErrSecureFailure;
    case CURLE_WEIRD_SERVER_REPLY: return kHttpErrInvalidResponse;
    default: return kHttpErrInternal;
    }
}

// The body's content coding is undone here rather than by libcurl, which
// takes a gzip or deflate stream that stops short for a whole one.
class BodyDecoder {
public:
    enum class Step { kOk, kBad, kTooLarge };

    BodyDecoder() = default;
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;
    ~BodyDecoder() {
        if (open_) inflateEnd(&z_);
    }

    // headerLines: the response's, read on the first call to learn its coding.
    Step Add(const std::vector<std::string>& headerLines, const char* data, size_t n, std::string& body,
             size_t max) {
        if (!chosen_) {
            chosen_ = true;
            coding_ = CodingOf(headerLines);
            if (coding_ == Coding::kUnknown) return Step::kBad;
        }
        if (coding_ == Coding::kNone) {
            if (n > max - body.size()) return Step::kTooLarge;
            body.append(data, n);
            return Step::kOk;
        }
        if (ended_) return Step::kOk;  // bytes after the end marker are ignored
        if (open_) return Inflate(data, n, body, max);
        head_.append(data, n);
        if (coding_ == Coding::kDeflate && head_.size() < 2) return Step::kOk;
        int windowBits = 16 + MAX_WBITS;  // gzip
        if (coding_ == Coding::kDeflate) {
            // "deflate" comes both with and without its zlib wrapper.
            const auto b0 = static_cast<unsigned char>(head_[0]), b1 = static_cast<unsigned char>(head_[1]);
            const bool wrapped = (b0 & 0x0F) == Z_DEFLATED && (b0 * 256 + b1) % 31 == 0;
            windowBits = wrapped ? MAX_WBITS : -MAX_WBITS;
        }
        if (inflateInit2(&z_, windowBits) != Z_OK) return Step::kBad;
        open_ = true;
        std::string first;
        first.swap(head_);
        return Inflate(first.data(), first.size(), body, max);
    }

    // True unless a coded body began and has not reached its end marker.
    bool Complete() const { return coding_ == Coding::kNone || (!open_ && head_.empty()) || ended_; }

private:
    enum class Coding { kNone, kGzip, kDeflate, kUnknown };

    static Coding CodingOf(const std::vector<std::string>& lines) {
        std::string value;
        for (const std::string& line : lines) {
            if (HeaderName(line) != "content-encoding") continue;
            value = Lower(line.substr(line.find(':') + 1));
        }
        const auto first = value.find_first_not_of(" \t");
        if (first == std::string::npos) return Coding::kNone;
        value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
        if (value == "identity") return Coding::kNone;
        if (value == "gzip" || value == "x-gzip") return Coding::kGzip;
        if (value == "deflate") return Coding::kDeflate;
        return Coding::kUnknown;  // not one we asked for
    }

    Step Inflate(const char* data, size_t n, std::string& body, size_t max) {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = static_cast<uInt>(n);
        char out[16384];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(out);
            z_.avail_out = sizeof out;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Step::kBad;
            const size_t produced = sizeof out - z_.avail_out;
            if (produced > max - body.size()) return Step::kTooLarge;
            body.append(out, produced);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc == Z_BUF_ERROR) break;  // wants more input
        } while (z_.avail_out == 0 || z_.avail_in > 0);
        return Step::kOk;
    }

    Coding coding_ = Coding::kNone;
    bool chosen_ = false;
    bool open_ = false;
    bool ended_ = false;
    std::string head_;  // the first bytes, until the stream's kind is known
    z_stream z_{};
};

// Everything the callbacks write into, owned by Run's frame.
struct TransferState {
    HttpExchangeResult result;
    std::uint64_t moved = 0;  // bytes of headers and body received, plus bytes sent
    curl_off_t sent = 0;
    std::size_t maxBody = kHttpMaxBodyBytes;
    std::size_t rawBody = 0;  // body bytes as they came, before decoding
    BodyDecoder decoder;
    bool badCoding = false;
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const size_t n = size * count;
    state->moved += n;
    state->rawBody += n;
    // A count other than n ends the transfer.
    if (state->rawBody > state->maxBody) {
        state->tooLarge = true;
        return n == 0 ? 1 : 0;
    }
    switch (state->decoder.Add(state->result.headerLines, data, n, state->result.body, state->maxBody)) {
    case BodyDecoder::Step::kOk: return n;
    case BodyDecoder::Step::kBad: state->badCoding = true; break;
    case BodyDecoder::Step::kTooLarge: state->tooLarge = true; break;
    }
    return n == 0 ? 1 : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    std::string line(data, size * count);
    state->moved += line.size();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A new status line starts a new response (after "100 Continue" and other
    // interim answers): only the final one's headers are kept.
    if (line.compare(0, 5, "HTTP/") == 0) state->result.headerLines.clear();
    if (!line.empty()) state->result.headerLines.push_back(std::move(line));
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* state = static_cast<TransferState*>(user);
    if (ulnow > state->sent) {
        state->moved += static_cast<std::uint64_t>(ulnow - state->sent);
        state->sent = ulnow;
    }
    return 0;
}

bool HasHeader(const std::vector<std::string>& lines, const std::string& lowerName) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return HeaderName(l) == lowerName; });
}

}  // namespace

bool SplitHttpUrl(const std::string& url, HttpUrlParts& out) {
    // libcurl reads "https:///path" as the host "path"; to us that address has
    // no host, so an authority must follow the "//" directly.
    const auto slashes = url.find("://");
    if (slashes == std::string::npos || slashes + 3 >= url.size() ||
        std::string_view("/?#\\").find(url[slashes + 3]) != std::string_view::npos)
        return false;
    CURLU* u = curl_url();
    if (!u) return false;
    struct Free { CURLU* u; ~Free() { curl_url_cleanup(u); } } freeUrl{u};
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;

    auto get = [&](CURLUPart part, unsigned flags, std::string& value) {
        char* text = nullptr;
        if (curl_url_get(u, part, &text, flags) != CURLUE_OK) return false;
        value = text;
        curl_free(text);
        return true;
    };
    HttpUrlParts parts;
    std::string port, query;
    if (!get(CURLUPART_SCHEME, 0, parts.scheme)) return false;
    parts.scheme = Lower(parts.scheme);
    if (parts.scheme != "http" && parts.scheme != "https") return false;
    if (!get(CURLUPART_HOST, 0, parts.host)) parts.host.clear();
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (!get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return false;
    parts.port = std::atoi(port.c_str());
    if (!get(CURLUPART_PATH, 0, parts.pathAndQuery) || parts.pathAndQuery.empty())
        parts.pathAndQuery = "/";
    if (get(CURLUPART_QUERY, 0, query)) parts.pathAndQuery += "?" + query;
    out = std::move(parts);
    return true;
}

HttpTransfer::HttpTransfer() {
    InitOnce();
    multi_ = curl_multi_init();
}

HttpTransfer::~HttpTransfer() {
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpTransfer::Cancel() {
    cancelled_ = true;
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpExchangeResult HttpTransfer::Run(const HttpExchange& exchange) {
    TransferState state;
    auto fail = [&](int code) {
        HttpExchangeResult failed;
        failed.errorCode = code;
        return failed;
    };
    if (cancelled_) return fail(kHttpErrCancelled);
    if (exchange.method.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return fail(kHttpErrInternal);
    state.maxBody = exchange.maxBodyBytes;
    auto* multi = static_cast<CURLM*>(multi_);
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy) curl_easy_cleanup(easy);
        return fail(kHttpErrInternal);
    }

    // libcurl's own additions that the caller did not ask for are switched off
    // (an empty value removes a header): the request goes out as built.
    std::vector<std::string> lines = exchange.headerLines;
    if (!HasHeader(lines, "accept")) lines.push_back("Accept:");
    if (!HasHeader(lines, "expect")) lines.push_back("Expect:");
    curl_slist* headers = nullptr;

    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quorvanta/1.0");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!exchange.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, exchange.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.timeoutMs));

    const std::string& method = exchange.method;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (!exchange.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        // Sent with a Content-Length even when empty: servers answer a bare
        // POST without one with 411.
        if (!HasHeader(lines, "content-type")) lines.push_back("Content-Type:");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(exchange.body.size()));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(headers, line.c_str());
        if (!next) {
            curl_slist_free_all(headers);
            curl_easy_cleanup(easy);
            return fail(kHttpErrInternal);
        }
        headers = next;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    int errorCode = kHttpErrInternal;
    bool done = false;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        using Clock = std::chrono::steady_clock;
        const auto idleLimit = std::chrono::milliseconds(std::max(exchange.timeoutMs, 1));
        auto lastProgress = Clock::now();
        std::uint64_t seen = 0;
        while (!done) {
            if (cancelled_) {
                errorCode = kHttpErrCancelled;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    errorCode = msg->data.result == CURLE_OK ? 0 : MapCurlCode(msg->data.result);
                }
            }
            if (done) break;
            const auto now = Clock::now();
            if (state.moved != seen) {
                seen = state.moved;
                lastProgress = now;
            } else if (now - lastProgress >= idleLimit) {
                errorCode = kHttpErrTimeout;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                idleLimit - (now - lastProgress));
            const int waitMs = static_cast<int>(std::clamp<long long>(left.count(), 1, 1000));
            if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) break;
        }
        curl_multi_remove_handle(multi, easy);
    }

    if (state.tooLarge) {
        errorCode = kHttpErrInternal;
    } else if (state.badCoding || (done && errorCode == 0 && !state.decoder.Complete())) {
        errorCode = kHttpErrConnectionError;  // like any other body cut short
    }
    HttpExchangeResult result;
    if (done && errorCode == 0) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        result = std::move(state.result);
        result.status = static_cast<int>(status);
        if (location) result.redirectUrl = location;
    } else {
        result.errorCode = errorCode;
        result.bodyTooLarge = state.tooLarge;
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return result;
}

}  // namespace qv::platform
