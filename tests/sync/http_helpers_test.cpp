// Feed addresses, form bodies, JSON body readers and the user's error
// message, without any network.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json_column.h"
#include "foundation/rpc_failure.h"
#include "sync/feed_url.h"
#include "sync/http_error.h"
#include "sync/http_form.h"
#include "sync/http_client.h"
#include "sync/http_test_hook.h"
#include "sync/http_json.h"

namespace qv {
namespace {

using nlohmann::json;

// The text is trimmed first, then the webcal or webcals prefix is matched in any case and replaced
// by https. The rest keeps its case, so "Example.test/Cal" stays as typed. The prefix includes
// both slashes, and the result is not validated: "webcal:/h" and an ftp address pass through
// unchanged.
TEST(NormalizeFeedUrl, WebcalSchemesBecomeHttps) {
    const struct { const char *in, *out; } kCases[] = {
        {"webcal://example.test/a.ics", "https://example.test/a.ics"},
        {"  WEBCALS://Example.test/Cal?x=1  ", "https://Example.test/Cal?x=1"},
        {"WebCal://h/p", "https://h/p"},
        {"\thttp://h/p \n", "http://h/p"},      // other schemes only trimmed
        {"ftp://h/p", "ftp://h/p"},
        {"webcal:/h", "webcal:/h"},              // not the prefix
        {"xwebcal://h", "xwebcal://h"},
        {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeFeedUrl(c.in), c.out);
    }
}

// Pairs keep the order given. A space becomes %20 and not a plus sign, a real plus becomes %2B,
// and "é" becomes its two UTF-8 bytes, %C3%A9. The characters "~-._" are left alone.
TEST(FormEncode, EncodesKeysAndValuesInOrder) {
    EXPECT_EQ(FormEncode({}), "");
    EXPECT_EQ(FormEncode({{"grant_type", "authorization_code"},
                          {"redirect uri", "http://127.0.0.1:5/cb?a=b&c"},
                          {"k", "~-._ +/é"}}),
              "grant_type=authorization_code&redirect%20uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb%3Fa%3Db%26c"
              "&k=~-._%20%2B%2F%C3%A9");
    // A pair with empty key and value still produces its equals sign, unlike an empty list.
    EXPECT_EQ(FormEncode({{"", ""}}), "=");
}

TEST(ParseJsonBody, StrictThrowsLenientDiscards) {
    EXPECT_THROW(ParseJsonBody("{bad", true), json::parse_error);
    EXPECT_THROW(ParseJsonBody("", true), json::parse_error);
    const json lenient = ParseJsonBody("{bad", false);
    EXPECT_TRUE(lenient.is_discarded());
    // A discarded value is not even null, so a caller in lenient mode that tests for the type it
    // wants also rejects bad input.
    EXPECT_FALSE(lenient.is_object() || lenient.is_array() || lenient.is_null());
    // Object members that are null are removed at both levels, so a reader sees a null member as a
    // missing one.
    EXPECT_EQ(ParseJsonBody(R"({"a":null,"b":{"c":null,"d":1}})", true), json::parse(R"({"b":{"d":1}})"));
}

// The limit itself is accepted and one level more is refused. Empty nested arrays make the depth
// equal to the number of opening brackets. Too much depth is reported just like a syntax error, so
// callers need no extra handling.
TEST(ParseJsonBody, NestingPastTheLimitIsRefused) {
    const std::string deep = std::string(kJsonNestingLimit + 1, '[') + std::string(kJsonNestingLimit + 1, ']');
    EXPECT_THROW(ParseJsonBody(deep, true), json::parse_error);
    EXPECT_TRUE(ParseJsonBody(deep, false).is_discarded());
    const std::string limit = std::string(kJsonNestingLimit, '[') + std::string(kJsonNestingLimit, ']');
    EXPECT_TRUE(ParseJsonBody(limit, true).is_array());
}

// No test binary can reach a host off the machine: the guard is linked into
// each one, this one included though it starts no test server.
TEST(HttpLoopbackGuard, LinkedIntoEveryTestBinary) {
    EXPECT_TRUE(testing::HttpLoopbackGuardLinked());
    EXPECT_FALSE(testing::HttpTestHookLinked());  // the routes are not needed for it
    // A real request without any server running. It must end as a network failure with status 0,
    // just as an unreachable host would.
    const HttpResponse r = HttpGet("https://calendar.invalid/", "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, NetworkErrorText(12007));
}

// Works in place and at any depth. Null array elements stay because removing them would shift the
// positions of the others. An object that loses its last member stays as {}.
TEST(StripJsonNulls, ObjectsLoseNullMembersArraysKeepNullElements) {
    json value = json::parse(R"({"a":null,"b":[null,{"c":null}]})");
    StripJsonNulls(value);
    EXPECT_EQ(value, json::parse(R"({"b":[null,{}]})"));

    json deep = json::parse(R"([{"x":[{"y":null,"z":[null]}]}, null, 3])");
    StripJsonNulls(deep);
    EXPECT_EQ(deep, json::parse(R"([{"x":[{"z":[null]}]}, null, 3])"));
}

// A string comes out without quotes or escapes, unlike a JSON dump, and null gives empty text.
// Other values are written as compact JSON, so {"k": [1, 2]} loses its spaces.
TEST(JsonToText, StringsPlainNullEmptyRestCompact) {
    EXPECT_EQ(JsonToText("a \"b\""), "a \"b\"");
    EXPECT_EQ(JsonToText(nullptr), "");
    EXPECT_EQ(JsonToText(json::parse(R"({"k": [1, 2]})")), R"({"k":[1,2]})");
    EXPECT_EQ(JsonToText(12), "12");
    EXPECT_EQ(JsonToText(false), "false");
}

// Turns the exception into text that can be compared. If nothing is thrown, the returned words
// match no expected message and the case fails; an exception of another type passes through to the
// test framework.
std::string MessageOf(const HttpResponse& response) {
    try {
        ThrowHttpError("Fetch", response);
    } catch (const RpcFailure& e) {
        return e.what();
    }
    return "did not throw";
}

// Leaves the error text empty, which marks a response that did arrive from a server.
HttpResponse Answer(int status, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// The message is the caller's label, then the transport error or "HTTP" and the status with any
// detail found. For a JSON object the detail comes from "error" and "error_description"; a body
// that is not an object is quoted, up to 200 bytes.
TEST(ThrowHttpError, MessageForms) {
    const std::string page = "<html>" + std::string(300, 'x') + "</html>";
    // 199 ASCII bytes, then a three-byte character that does not fit.
    const std::string cut = std::string(199, 'a') + "\xEA\xB0\x80" + "tail";
    // A missing message and a null one differ: {"error":{"code":"x"}} adds nothing after 409,
    // while a null message counts as empty text and leaves a trailing space. The HTML page is 313
    // bytes long, so only its first 200 are shown.
    const struct { const char* name; HttpResponse response; std::string message; } kCases[] = {
        {"transport error wins", [] { HttpResponse r; r.error = "cancelled"; r.status = 0; return r; }(),
         "Fetch: cancelled"},
        {"empty body", Answer(401, ""), "Fetch: HTTP 401"},
        {"object without error", Answer(401, "{}"), "Fetch: HTTP 401"},
        {"array body", Answer(401, "[1]"), "Fetch: HTTP 401 [1]"},
        {"Google style", Answer(403, R"({"error":{"code":403,"message":"Rate Limit Exceeded"}})"),
         "Fetch: HTTP 403 Rate Limit Exceeded"},
        {"OAuth style", Answer(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         "Fetch: HTTP 400 invalid_grant - Bad Request"},
        {"error code only", Answer(400, R"({"error":"invalid_client"})"),
         "Fetch: HTTP 400 invalid_client"},
        {"error object without message", Answer(409, R"({"error":{"code":"x"}})"), "Fetch: HTTP 409"},
        {"error of another type", Answer(409, R"({"error":5})"), "Fetch: HTTP 409"},
        {"nulls are kept when reading", Answer(409, R"({"error":{"message":null}})"), "Fetch: HTTP 409 "},
        {"HTML page", Answer(500, page), "Fetch: HTTP 500 " + page.substr(0, 200)},
        {"JSON string body", Answer(502, R"("down")"), R"(Fetch: HTTP 502 "down")"},
        {"no character cut in half", Answer(500, cut), "Fetch: HTTP 500 " + std::string(199, 'a')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageOf(c.response), c.message);
    }
}

// Success means 200 to 299. Status 0, used when no answer came, falls outside that range, so one
// call rules out transport failures as well.
TEST(HttpResponse, SuccessRangeAndExactHeaderNames) {
    const struct { int status; bool success; } kCases[] = {
        {0, false}, {199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {404, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.status);
        HttpResponse r;
        r.status = c.status;
        EXPECT_EQ(r.IsSuccess(), c.success);
    }
    HttpResponse r;
    r.headers["etag"] = "\"1\"";
    EXPECT_EQ(r.Header("etag"), "\"1\"");
    EXPECT_EQ(r.Header("ETag"), "");
    // An absent header reads as an empty string, so Header alone cannot tell it from one sent with
    // an empty value.
    EXPECT_EQ(r.Header("missing"), "");
}

}  // namespace
}  // namespace qv
