// sync/url_resolve.cpp - UrlOrigin, ResolveHref.
#include "sync/url_resolve.h"

#include "foundation/text.h"

namespace qv {

// Turns an href and the address it was found at into one absolute address by cutting strings;
// ResolveHref takes the origin from UrlOrigin when the reference starts with a slash.
std::string UrlOrigin(const std::string& address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    // Searching from scheme + 3 steps over "://", whose own slashes would otherwise match.
    const std::size_t slash = address.find('/', scheme + 3);
    return slash == std::string::npos ? address : address.substr(0, slash);
}

std::string ResolveHref(const std::string& base, const std::string& reference) {
    if (reference.empty()) return base;
    if (StartsWithNoCase(reference, "http://") || StartsWithNoCase(reference, "https://")) return reference;
    if (reference[0] == '/') return UrlOrigin(base) + reference;
    if (!base.empty() && base.back() == '/') return base + reference;
    const std::size_t slash = base.rfind('/');
    return (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + reference;
}

}  // namespace qv
