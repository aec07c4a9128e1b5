// tests/support/http_test_hook.cpp - the definition of the HTTP client's test
// hook. The program never links this file.
#include "support/http_test_hook.h"

#include <mutex>

#include "sync/http_test_hook.h"
#include "support/fake_services.h"
#include "support/test_server.h"

namespace {

std::mutex& RoutesMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

qv::testing::HttpTestRoutes& Routes() {
    // Until a server starts, the bases point at a port that refuses.
    static auto* routes = new qv::testing::HttpTestRoutes{
        "https://127.0.0.1:9/calendar/v3", "https://127.0.0.1:9/tasks/v1",
        "https://127.0.0.1:9/v1.0", "", "https://127.0.0.1:9", "https://127.0.0.1:9",
        "https://127.0.0.1:9", "https://127.0.0.1:9"};
    return *routes;
}

}  // namespace

namespace qv::testing {

HttpTestRoutes CurrentHttpTestRoutes() {
    std::lock_guard lock(RoutesMutex());
    return Routes();
}

}  // namespace qv::testing

namespace qv::test {

void PointHttpClientAt(const TestServer& server) {
    std::lock_guard lock(RoutesMutex());
    Routes() = qv::testing::HttpTestRoutesOn(server.HttpsUrl(""), server.CaFile());
}

void PointHttpClientAt(const FakeServices& server) {
    std::lock_guard lock(RoutesMutex());
    Routes() = qv::testing::HttpTestRoutesOn(server.BaseUrl(), server.CaFile());
}

void SetTrustedCaFile(const std::string& path) {
    std::lock_guard lock(RoutesMutex());
    Routes().caFile = path;
}

}  // namespace qv::test
