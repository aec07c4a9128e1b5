// sync/open_url.cpp - OpenUrlInBrowser.
#include "sync/open_url.h"

#include "foundation/encoding.h"
#include "platform/process_spawn.h"

namespace qv {

// Converts the UTF-16 target to UTF-8 and starts xdg-open detached with it.
void OpenUrlInBrowser(const std::u16string& target) {
    platform::SpawnDetached("xdg-open", {WideToUtf8(target)});
}

}  // namespace qv
