// HttpTransfer's limits against the loopback test server: a body past the
// exchange's cap ends the exchange with nothing kept, decoded or not.
#include "platform/http_transport.h"

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace qv::platform {
namespace {

TEST(HttpTransfer, BodyPastTheCapFailsWithNoBody) {
    test::TestServer server;
    const std::string text(64 * 17, 'x');  // "compressed hello " 64 times
    const struct {
        const char* path;
        std::size_t cap;
        bool tooLarge;
    } kCases[] = {
        {"/status/200?body=0123456789", 10, false},
        {"/status/200?body=0123456789", 9, true},
        {"/gzip", 64 * 17, false},
        {"/gzip", 64 * 17 - 1, true},  // counted once decoded
        {"/deflate", 64 * 17 - 1, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        HttpTransfer transfer;
        HttpExchange exchange;
        exchange.url = server.HttpUrl(c.path);
        exchange.maxBodyBytes = c.cap;
        const HttpExchangeResult r = transfer.Run(exchange);
        EXPECT_EQ(r.bodyTooLarge, c.tooLarge);
        EXPECT_EQ(r.errorCode, c.tooLarge ? kHttpErrInternal : 0);
        EXPECT_EQ(r.status, c.tooLarge ? 0 : 200);
        if (c.tooLarge) EXPECT_EQ(r.body, "");
        else EXPECT_EQ(r.body.size(), c.cap);
    }
    EXPECT_EQ(HttpExchange{}.maxBodyBytes, std::size_t{256} << 20);
}

}  // namespace
}  // namespace qv::platform
