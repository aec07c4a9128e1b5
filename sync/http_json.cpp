// sync/http_json.cpp - HttpJson and the JSON body readers.
#include "sync/http_json.h"

#include "foundation/json_column.h"

namespace qv {

// Sends JSON requests and turns reply bodies into values that callers can read with defaults.
// HttpJson fills an HttpRequest and returns HttpPerform's response without judging its status.
// ParseJsonBody drops null members through StripJsonNulls, so a later json::value() takes its
// default instead of throwing a type_error on null.
HttpResponse HttpJson(const std::string& method, const std::string& url,
                      const std::string& bearerToken, const std::optional<nlohmann::json>& body,
                      const HttpHeaders& extraHeaders) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.bearerToken = bearerToken;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        request.body = body->dump();
    }
    request.headers.insert(request.headers.end(), extraHeaders.begin(), extraHeaders.end());
    return HttpPerform(request);
}

nlohmann::json ParseJsonBody(const std::string& text, bool strict) {
    // Tested before parsing, so text that is too deep reaches neither the parser nor the recursion
    // in StripJsonNulls.
    if (strict && JsonNestsTooDeep(text))
        throw nlohmann::json::parse_error::create(
            101, 0, "nesting deeper than " + std::to_string(kJsonNestingLimit) + " levels", nullptr);
    nlohmann::json value = strict ? nlohmann::json::parse(text) : ParseOutsideJson(text);
    StripJsonNulls(value);
    return value;
}

void StripJsonNulls(nlohmann::json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase() returns the iterator to the next member, so only the other branch
                // advances.
                it = value.erase(it);
            } else {
                StripJsonNulls(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) StripJsonNulls(element);
    }
}

std::string JsonToText(const nlohmann::json& value) {
    // dump() would put quotes around the text and escape it.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    // A server's text is not always valid UTF-8; the message must still be built.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
