// app/bridge_wire.cpp - parsing requests and writing replies and events.
#include "app/bridge_wire.h"

#include <utility>

#include "foundation/json_column.h"
#include "foundation/json_text.h"

namespace qv {

using nlohmann::json;

std::optional<BridgeRequest> ParseBridgeRequest(std::string_view text) {
    const bool tooDeep = JsonNestsTooDeep(text);
    json doc;
    if (tooDeep) {
        // Every array and object past the limit is dropped while parsing
        // (the parser itself does not recurse), which leaves the rest to answer.
        const json::parser_callback_t prune = [](int depth, json::parse_event_t event, json&) {
            const bool opens = event == json::parse_event_t::object_start ||
                               event == json::parse_event_t::array_start;
            return !(opens && depth >= kJsonNestingLimit);
        };
        doc = json::parse(text.begin(), text.end(), prune, /*allow_exceptions=*/false,
                          /*ignore_comments=*/false);
    } else {
        doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                          /*ignore_comments=*/false);
    }
    if (!doc.is_object()) return std::nullopt;  // also what a failed parse gives
    auto method = doc.find("method");
    if (method == doc.end() || !method->is_string()) return std::nullopt;

    BridgeRequest request;
    request.method = method->get<std::string>();
    request.tooDeep = tooDeep;
    if (auto id = doc.find("id"); id != doc.end()) request.id = std::move(*id);
    if (tooDeep) {
        if (request.id.is_structured()) request.id = nullptr;  // it may have lost a part
        return request;
    }
    if (auto params = doc.find("params"); params != doc.end() && !params->is_null())
        request.params = std::move(*params);
    return request;
}

std::string SerializeBridgeMessage(const json& message) {
    // nlohmann's object is an std::map<std::string, ...>: its keys already come
    // in ascending bytewise order.
    return message.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

std::string FormatBridgeResult(const json& id, const json& result) {
    if (IsPrewrittenJson(result)) {
        // Written in the wire's own form already; "id" sorts before "result".
        const std::string_view text = PrewrittenText(result);
        std::string message = "{\"id\":";
        AppendJsonValue(message, id);
        message.reserve(message.size() + text.size() + 12);
        message.append(",\"result\":").append(text).push_back('}');
        return message;
    }
    return SerializeBridgeMessage(json{{"id", id}, {"result", result}});
}

std::string FormatBridgeError(const json& id, const std::string& message) {
    return SerializeBridgeMessage(json{{"error", json{{"message", message}}}, {"id", id}});
}

std::string FormatBridgeEvent(const std::string& event, const json& data) {
    return SerializeBridgeMessage(json{{"data", data}, {"event", event}});
}

}  // namespace qv
