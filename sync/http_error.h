// sync/http_error.h - ThrowHttpError: the one place that turns a failed
// response into the message the user reads.
#pragma once

#include <string>

#include "sync/http_client.h"

namespace qv {

// Throws RpcFailure with operation + ": " and then
//   the transport error text, when there is one; otherwise
//   "HTTP " + status, followed, when the body is a JSON object whose "error" is
//     a string, by " " + it (and " - " + "error_description" when present);
//     an object with "message", by " " + the message;
//   when the body is not a JSON object and not empty, by " " and its first
//   200 bytes (shortened so that no UTF-8 character is cut in half).
// operation is already translated (an "op." text).
[[noreturn]] void ThrowHttpError(const std::string& operation, const HttpResponse& response);

}  // namespace qv
