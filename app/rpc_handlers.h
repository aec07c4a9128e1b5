// app/rpc_handlers.h - RegisterRpcHandlers: the bridge's method table, 91
// names, each with its handler and whether it runs on the user-interface
// thread (31 do: everything that touches a window, a dialog, the clipboard,
// a view, the widget windows or the fired-reminder list).
//
// Methods whose work is not built yet are registered all the same and fail
// with RpcFailure "not implemented: <method>".
#pragma once

#include <string>
#include <vector>

#include "app/rpc_handler.h"

namespace qv {

class AppMethods;
class Bridge;
class EventMethods;

struct RpcMethod {
    std::string name;
    bool runOnUiThread = false;
    RpcHandler handler;
};

// The table in registration order over these method objects, which must
// outlive every call.
std::vector<RpcMethod> RpcMethodTable(AppMethods& app, EventMethods& events);

// Registers the table with the bridge, once, during start-up.
void RegisterRpcHandlers(Bridge& bridge, AppMethods& app, EventMethods& events);
void RegisterRpcHandlers(Bridge& bridge);  // over the process-wide services

// A handler that fails with "not implemented: " and the method's name.
RpcHandler NotImplemented(const std::string& method);

}  // namespace qv
