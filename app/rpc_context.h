// app/rpc_context.h - RpcContext: what a bridge method learns about the window
// whose page sent the request.
#pragma once

#include <string>

#include "app/page_host.h"
#include "platform/window_registry.h"

namespace qv {

struct RpcContext {
    WindowId window = kNoWindow;  // the sender; replies go here
    PageHost* host = nullptr;     // null when the sender was not attached
    std::string kind;             // copied from the window table; "" when not attached
    std::string widgetId;         // likewise
};

}  // namespace qv
