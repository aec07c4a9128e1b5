// sync/http_form.cpp - FormEncode.
#include "sync/http_form.h"

#include "foundation/encoding.h"

namespace qv {

// Joins URL-encoded pairs into one form string, adding "&" only once out holds text, so none
// leads.
std::string FormEncode(const HttpHeaders& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += UrlEncode(key) + "=" + UrlEncode(value);
    }
    return out;
}

}  // namespace qv
