// app/web_view_policy.cpp - address rules of the web views.
#include "app/web_view_policy.h"

#include <cstdlib>

#include "foundation/text.h"

namespace qv {
namespace {

// The scheme of an absolute address in lower case ("" when there is none):
// letters first, then letters, digits, "+", "-", ".", ended by ":".
std::string SchemeOf(const std::string& uri) {
    std::size_t i = 0;
    for (; i < uri.size(); ++i) {
        const char c = uri[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (c == ':') break;
        // The first character must be a letter, so "/index.html" or "1a:" ends here at once with
        // no scheme. Digits and the three signs count only from the second character on.
        if (!letter && (i == 0 || (!digit && c != '+' && c != '-' && c != '.'))) return "";
    }
    // A loop that ran to the end found no colon, and a stop at index 0 means the text begins with
    // one. Neither has a scheme.
    if (i == 0 || i == uri.size()) return "";
    return ToLower(uri.substr(0, i));
}

// Empty text is not a number. ParseAuthority relies on this to refuse "localhost:" and
// IsLoopbackHost to refuse "127.0..1".
bool IsDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as four decimal parts.
    const std::vector<std::string> parts = Split(host, '.');
    if (parts.size() != 4 || parts[0] != "127") return false;
    for (const std::string& part : parts)
        if (!IsDigits(part) || part.size() > 3 || std::atoi(part.c_str()) > 255) return false;
    return true;
}

struct Authority {
    std::string scheme;  // lower case
    std::string host;    // lower case, brackets kept for IPv6
    std::string port;    // "" when absent
    std::string text;    // host[:port] as written, lower case
};

// scheme "://" host [":" port], with nothing odd in it; false otherwise.
bool ParseAuthority(const std::string& url, Authority& out) {
    out.scheme = SchemeOf(url);
    // Lowering the case keeps the length, so the scheme's size is also the colon's position in
    // url. "mailto:a" has a scheme but stops here.
    if (out.scheme.empty() || url.compare(out.scheme.size(), 3, "://") != 0) return false;
    const std::size_t begin = out.scheme.size() + 3;
    const std::size_t end = url.find_first_of("/?#", begin);
    out.text = ToLower(url.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (out.text.empty() || out.text.find('@') != std::string::npos) return false;
    std::size_t colon = std::string::npos;
    // An IPv6 host has colons of its own, so the port's colon is looked for only right after the
    // bracket. In "[::1]:8080" the bracket closes at 4 and the colon is at 5, giving host "[::1]"
    // and port "8080".
    if (out.text[0] == '[') {
        const std::size_t close = out.text.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < out.text.size()) {
            if (out.text[close + 1] != ':') return false;
            colon = close + 1;
        }
    } else {
        colon = out.text.find(':');
    }
    out.host = out.text.substr(0, colon);
    out.port = colon == std::string::npos ? "" : out.text.substr(colon + 1);
    // The port is what follows the first colon, so "a:1:2" gives "1:2" and is refused.
    if (out.host.empty() || (colon != std::string::npos && !IsDigits(out.port))) return false;
    return true;
}

}  // namespace

bool IsAcceptableDevUrl(const std::string& url) {
    if (url.empty() || url.size() > kMaxDevUrlLength) return false;
    // Unsigned, because bytes of UTF-8 text from 0x80 up could be negative as plain char and would
    // then count as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    Authority a;
    if (!ParseAuthority(url, a)) return false;
    if (a.scheme == "https") return true;
    return a.scheme == "http" && IsLoopbackHost(a.host);
}

std::string DevUrl() {
    const char* value = std::getenv("QUORVANTA_DEV_URL");
    if (!value || !IsAcceptableDevUrl(value)) return "";
    return value;
}

std::string DevOrigin(const std::string& devUrl) {
    Authority a;
    if (devUrl.empty() || !ParseAuthority(devUrl, a)) return "";
    return a.scheme + "://" + a.text;
}

std::string StartUrl(const std::string& route, const std::string& devUrl,
                     const std::string& interfaceQuery) {
    std::string url = devUrl.empty() ? std::string(kAppOrigin) + "/index.html" : devUrl;
    if (!interfaceQuery.empty()) {
        url += url.find('?') == std::string::npos ? "?" : "&";
        url += interfaceQuery;
    }
    return url + "#" + route;
}

bool IsDocumentPath(const std::string& path) { return path == "/" || path == "/index.html"; }

bool IsOwnPage(const std::string& uri, const std::string& devOrigin) {
    if (StartsWith(uri, std::string(kAppOrigin) + "/")) return true;
    return !devOrigin.empty() && (uri == devOrigin || StartsWith(uri, devOrigin + "/"));
}

bool IsOutsideAddress(const std::string& uri) {
    const std::string scheme = SchemeOf(uri);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

Navigation DecideNavigation(const std::string& uri, NavigationKind kind,
                            const std::string& devOrigin) {
    // New windows skip this block, so even an own page never loads in one. A page of the
    // development origin then goes to the browser, while a kAppOrigin page is refused below.
    if (kind != NavigationKind::NewWindow) {
        const std::string scheme = SchemeOf(uri);
        if (IsOwnPage(uri, devOrigin) || scheme == "about" || scheme == "data") return Navigation::Load;
    }
    if (kind != NavigationKind::Other && IsOutsideAddress(uri)) return Navigation::OpenOutside;
    return Navigation::Refuse;
}

}  // namespace qv
