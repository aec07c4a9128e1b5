// app/rpc_handler.h - RpcHandler: one bridge method.
//
// It gets the request's params (always an object or another non-null JSON
// value the page sent) and the sender, and returns the reply's "result". A
// thrown std::exception becomes the reply's error message as it stands, so a
// qv::RpcFailure must carry a text already translated for the user.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "app/rpc_context.h"

namespace qv {

using RpcHandler = std::function<nlohmann::json(const nlohmann::json& params, const RpcContext& ctx)>;

}  // namespace qv
