// sync/http_json.h - JSON over HTTP: the request form the Google and Graph
// APIs use, and the readers every provider applies to a response body.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/http_client.h"

namespace qv {

// Headers sent: "Accept: application/json"; then, only with a body,
// "Content-Type: application/json; charset=utf-8" (the body serialised
// compactly, non-ASCII as UTF-8); then extraHeaders in their order.
HttpResponse HttpJson(const std::string& method, const std::string& url,
                      const std::string& bearerToken,
                      const std::optional<nlohmann::json>& body = std::nullopt,
                      const HttpHeaders& extraHeaders = {});

// Parses text, then StripJsonNulls. strict: a syntax error, or nesting
// deeper than kJsonNestingLimit, throws the JSON library's parse_error; not
// strict: either gives the library's discarded value (neither object, array
// nor null).
nlohmann::json ParseJsonBody(const std::string& text, bool strict);

// Removes, in every object at any depth, each member whose value is null.
// Arrays are walked, but a null element of an array stays.
void StripJsonNulls(nlohmann::json& value);

// A string as its text, null as "", anything else serialised compactly.
std::string JsonToText(const nlohmann::json& value);

}  // namespace qv
