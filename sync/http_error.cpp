// sync/http_error.cpp - ThrowHttpError.
#include "sync/http_error.h"

#include <nlohmann/json.hpp>

#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "sync/http_json.h"

namespace qv {
namespace {

// At most max bytes, backed off to a character boundary: the message travels
// to the page as JSON, which refuses half a character.
std::string Utf8Prefix(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    // Step back over continuation bytes to the lead byte of the last character
    // and drop that character when it does not fit whole.
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (lead < end) end = lead;
    return text.substr(0, end);
}

}  // namespace

void ThrowHttpError(const std::string& operation, const HttpResponse& response) {
    std::string message = operation + ": ";
    if (!response.error.empty()) throw RpcFailure(message + response.error);

    message += "HTTP " + std::to_string(response.status);
    const nlohmann::json body = ParseOutsideJson(response.body);
    if (body.is_object()) {
        auto error = body.find("error");
        if (error != body.end()) {
            if (error->is_string()) {
                message += " " + error->get<std::string>();
                auto description = body.find("error_description");
                if (description != body.end()) message += " - " + JsonToText(*description);
            } else if (error->is_object() && error->contains("message")) {
                message += " " + JsonToText(error->at("message"));
            }
        }
    } else if (!response.body.empty()) {
        message += " " + Utf8Prefix(response.body, 200);
    }
    throw RpcFailure(message);
}

}  // namespace qv
