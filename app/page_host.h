// app/page_host.h - PageHost: what the bridge needs of the object that shows
// a window's page (the web view host implements it).
//
// Everything here is used on the user-interface thread only. The bridge hands
// a message to the page when the page can take it, and otherwise parks it in
// the host's pending list, which the host sends in order once its page has
// finished loading.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// A page that has not loaded keeps at most this many messages; later ones are
// dropped.
inline constexpr std::size_t kMaxPendingMessages = 500;

class PageHost {
public:
    virtual bool HasView() const = 0;       // the view exists
    virtual bool IsPageLoaded() const = 0;  // its current page has finished loading

    // Messages waiting for the page, oldest first; filled by the bridge, at most
    // kMaxPendingMessages, flushed and emptied by the host when its page loads.
    virtual std::vector<std::string>& PendingMessages() = 0;

    // Hands one UTF-8 JSON text to the page as a message object; the outcome is
    // not reported.
    virtual void PostJsonToPage(const std::string& json) = 0;

protected:
    ~PageHost() = default;  // the bridge never owns or deletes a host
};

}  // namespace qv
