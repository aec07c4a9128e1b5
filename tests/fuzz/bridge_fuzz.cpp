// tests/fuzz/bridge_fuzz.cpp - the bridge's request parser on any text, and
// the reply writer on what it parsed: a reply reads back as the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/bridge_wire.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    using nlohmann::json;
    const std::optional<BridgeRequest> request = ParseBridgeRequest(fuzz::Text(data, size));
    if (!request) return 0;
    FormatBridgeError(request->id, request->method);
    FormatBridgeEvent(request->method, request->params);
    const std::string reply = FormatBridgeResult(request->id, request->params);
    // Compared as written text: a number too large for a double is written null.
    const json back = json::parse(reply, nullptr, false);
    if (!back.is_object() || !back.contains("id") || !back.contains("result")) fuzz::Fail("reply unreadable", reply);
    auto text = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); };
    if (text(back["id"]) != text(request->id) || text(back["result"]) != text(request->params))
        fuzz::Fail("reply changed the values", reply);
    return 0;
}
