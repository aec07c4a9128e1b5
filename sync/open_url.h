// sync/open_url.h - OpenUrlInBrowser: hands an address or a file-system path
// to the desktop's opener (xdg-open).
#pragma once

#include <string>

namespace qv {

// target (callers convert with Utf8ToWide) becomes xdg-open's one argument,
// never read by a shell. Returns once the opener has been started, without
// waiting for it; whether it succeeds is not examined. The opener inherits no
// descriptor but its standard streams, so a browser it starts during a
// sign-in never holds the redirect listener's port. Throws
// std::system_error only when no thread can be started.
void OpenUrlInBrowser(const std::u16string& target);

}  // namespace qv
