// app/bridge_call.h - BridgeCall: one accepted request, self-contained, so it
// can run on a worker or on the user-interface thread after the request's
// text is gone.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"
#include "app/rpc_handler.h"

namespace qv {

class Bridge;

struct BridgeCall {
    Bridge* bridge = nullptr;   // posts the reply; outlives every call it accepted
    RpcHandler handler;         // a copy of the table's entry
    bool runOnUiThread = false;
    nlohmann::json params = nlohmann::json::object();
    RpcContext ctx;
    nlohmann::json id;          // null: the page expects no reply
    std::string method;

    // Runs the handler and posts its result or failure to ctx.window when id
    // is not null. Nothing escapes.
    void Run() const noexcept;
};

}  // namespace qv
