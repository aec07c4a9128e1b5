// sync/url_resolve.h - UrlOrigin and ResolveHref: the two address helpers
// with which WebDAV hrefs (absolute, origin-relative or relative) become
// absolute addresses. Pure text; no check of scheme or host.
#pragma once

#include <string>

namespace qv {

// Scheme, "://" and authority: everything before the first "/" after "://";
// the whole address when no "/" follows; the address unchanged without "://".
std::string UrlOrigin(const std::string& address);

// An absolute address for reference seen from base:
//   ""                           base
//   "http://..." / "https://..." reference unchanged (any case)
//   "/x"                         UrlOrigin(base) + reference
//   anything else                base's directory + reference: the base when it
//                                ends with "/", else up to its last "/" ("" when none)
std::string ResolveHref(const std::string& base, const std::string& reference);

}  // namespace qv
