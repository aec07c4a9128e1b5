// sync/feed_url.h - NormalizeFeedUrl: the one place where "webcal://" and
// "webcals://" subscription addresses become https. Pure text; no check of
// the scheme.
#pragma once

#include <string>

namespace qv {

// Trims white space at both ends; a leading "webcals://" or "webcal://" (any
// case) becomes "https://". Everything else comes back trimmed and unchanged.
std::string NormalizeFeedUrl(const std::string& text);

}  // namespace qv
