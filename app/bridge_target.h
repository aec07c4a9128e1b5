// app/bridge_target.h - BridgeTarget: what the bridge knows of one attached
// window (the value of its window table).
#pragma once

#include <string>

#include "app/page_host.h"

namespace qv {

struct BridgeTarget {
    PageHost* host = nullptr;  // not owned; the window detaches before its host goes
    std::string kind;          // "main" | "widget" | "popup"
    std::string widgetId;      // "" for the main window, "reminder-popup" for the pop-up
};

}  // namespace qv
