// foundation/rpc_failure.h - RpcFailure: a failure whose text is already
// translated for the user; the bridge answers it as the request's error message.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

struct RpcFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace qv
