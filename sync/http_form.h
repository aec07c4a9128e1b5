// sync/http_form.h - FormEncode: application/x-www-form-urlencoded text for
// the OAuth form bodies and the authorization address.
#pragma once

#include <string>

#include "sync/http_client.h"

namespace qv {

// "k1=v1&k2=v2" in the pairs' order, keys and values through UrlEncode
// (space as %20, never "+"). An empty list gives "".
std::string FormEncode(const HttpHeaders& pairs);

}  // namespace qv
