// app/bridge_call.cpp - running one accepted request.
#include "app/bridge_call.h"

#include <exception>

#include "app/bridge.h"

namespace qv {

void BridgeCall::Run() const noexcept {
    try {
        nlohmann::json result;
        try {
            result = handler(params, ctx);
        } catch (const std::exception& e) {
            if (!id.is_null()) bridge->PostError(ctx.window, id, e.what());
            return;
        } catch (...) {
            if (!id.is_null()) bridge->PostError(ctx.window, id, "internal error in " + method);
            return;
        }
        if (!id.is_null()) bridge->PostResult(ctx.window, id, result);
    } catch (...) {
        // Only running out of memory while posting gets here; the reply is lost.
    }
}

}  // namespace qv
