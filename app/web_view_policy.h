// app/web_view_policy.h - the rules every web view applies to addresses: where
// a view starts, which development address is honoured, which navigations load,
// which messages are taken and which addresses may leave for the browser.
// Pure: no I/O except DevUrl, which reads the environment.
#pragma once

#include <string>

namespace qv {

// The interface document is served by the program itself on this scheme and
// host; no network resolves it, and it is never https or the program's own
// URL scheme.
inline constexpr const char* kAppScheme = "qvapp";
inline constexpr const char* kAppOrigin = "qvapp://app";

// Longest QUORVANTA_DEV_URL taken; a longer value is ignored.
inline constexpr std::size_t kMaxDevUrlLength = 510;

// True for an http address on a loopback host (localhost, 127.x.x.x, [::1])
// or any https address, with a host, no user part, no spaces or control
// characters, at most kMaxDevUrlLength characters.
bool IsAcceptableDevUrl(const std::string& url);

// QUORVANTA_DEV_URL when it is set and acceptable, else "". Read afresh on
// every call.
std::string DevUrl();

// "scheme://host[:port]" of the development address, scheme and host in lower
// case (as the view reports its address); "" when devUrl is "".
std::string DevOrigin(const std::string& devUrl);

// The address a view with this route starts at: the development address, or
// kAppOrigin + "/index.html"; then "?" (or "&" when there is one already) and
// the interface query when it is not empty; then "#" and the route.
std::string StartUrl(const std::string& route, const std::string& devUrl,
                     const std::string& interfaceQuery);

// The document paths the program serves ("/" and "/index.html"); the query
// and fragment are not part of path.
bool IsDocumentPath(const std::string& path);

// A page address is the program's own when it is kAppOrigin followed by "/",
// or, with a development origin, that origin alone or followed by "/". Only
// messages from such pages are taken.
bool IsOwnPage(const std::string& uri, const std::string& devOrigin);

// The scheme of uri is exactly http, https or mailto, compared without case.
bool IsOutsideAddress(const std::string& uri);

enum class NavigationKind {
    Link,       // the page followed a link in its own frame
    Other,      // any other navigation: script, form, reload, sub-frame
    NewWindow,  // window.open, target="_blank"
};

enum class Navigation {
    Load,         // the program's own page (or about:, data:): let it load
    OpenOutside,  // cancel here, hand the address to the browser
    Refuse,       // cancel, open nothing
};

// Own pages, "about:" and "data:" load (a new window never does: the page is
// never shown in a second window). A foreign http, https or mailto address
// followed as a link or opened as a new window goes to the browser; any other
// foreign navigation is refused.
Navigation DecideNavigation(const std::string& uri, NavigationKind kind,
                            const std::string& devOrigin);

}  // namespace qv
