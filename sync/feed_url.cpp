// sync/feed_url.cpp - NormalizeFeedUrl.
#include "sync/feed_url.h"

#include "foundation/text.h"

namespace qv {

std::string NormalizeFeedUrl(const std::string& text) {
    std::string url = Trim(text);
    // "webcals://" first: "webcal://" is not its prefix, but testing the longer
    // form first keeps that from mattering.
    for (const char* prefix : {"webcals://", "webcal://"}) {
        if (StartsWithNoCase(url, prefix))
            return "https://" + url.substr(std::char_traits<char>::length(prefix));
    }
    return url;
}

}  // namespace qv
