// app/bridge_wire.h - the bridge's wire format: the request a page sends and
// the three kinds of message the native side sends back.
//
// Every message is one JSON object in UTF-8. What the native side writes is
// compact, has the members of every object in ascending bytewise order of
// their keys ({"id":7,"result":...}, {"error":{...},"id":...},
// {"data":...,"event":...}), keeps characters outside ASCII as raw UTF-8 and
// replaces each invalid UTF-8 sequence in a string by U+FFFD instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

struct BridgeRequest {
    nlohmann::json id;      // echoed unchanged; null when absent or null (no reply)
    std::string method;
    nlohmann::json params = nlohmann::json::object();  // {} when absent or null
    bool tooDeep = false;   // nested beyond kJsonNestingLimit: refused, params left {}
};

// Nothing for a text that is not JSON (comments are not JSON), not an object,
// or has no string "method". A request nested too deep keeps its "method"
// and, when shallow enough, its "id", so that it can be answered.
std::optional<BridgeRequest> ParseBridgeRequest(std::string_view text);

// A result made with PrewrittenJson (foundation/json_text.h) goes into the
// reply as the text it carries.
std::string FormatBridgeResult(const nlohmann::json& id, const nlohmann::json& result);
std::string FormatBridgeError(const nlohmann::json& id, const std::string& message);
std::string FormatBridgeEvent(const std::string& event, const nlohmann::json& data);

// The writing rules above, for any value.
std::string SerializeBridgeMessage(const nlohmann::json& message);

}  // namespace qv
