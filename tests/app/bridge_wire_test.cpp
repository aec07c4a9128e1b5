// Pre-written results in a bridge reply.
#include "app/bridge_wire.h"

#include <gtest/gtest.h>

#include "foundation/json_text.h"

namespace qv {
namespace {

using nlohmann::json;

// Checks that JSON text already written and wrapped by PrewrittenJson gives the same reply as the
// tree it was dumped from, whether the id is a number, a string or an array.
TEST(JsonText, PrewrittenResultGoesIntoTheReplyAsItStands) {
    const json tree = json::parse(R"([{"b":"\u00e9","a":1},[],"x"])");
    const std::string text = tree.dump(-1, ' ', false, json::error_handler_t::replace);
    for (const json& id : {json(7), json("seven"), json::array({1, 2})}) {
        EXPECT_EQ(FormatBridgeResult(id, PrewrittenJson(text)), FormatBridgeResult(id, tree));
    }
    EXPECT_TRUE(IsPrewrittenJson(PrewrittenJson("[]")));
    EXPECT_FALSE(IsPrewrittenJson(json::binary({1, 2})));
    // An ordinary JSON value carries no prewritten text, so the answer is an empty string, not
    // "[]".
    EXPECT_EQ(PrewrittenText(json("[]")), "");
}

}  // namespace
}  // namespace qv
