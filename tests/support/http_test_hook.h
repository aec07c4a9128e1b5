// tests/support/http_test_hook.h - the test binaries' side of
// sync/http_test_hook.h. Linking this (any TestServer or FakeServices does)
// confines the HTTP client to loopback hosts.
#pragma once

#include <string>

namespace qv::test {

class TestServer;
class FakeServices;

// API and sign-in bases on the server's https port; its certificate (or
// authority) becomes the trusted one. The servers' constructors call this.
void PointHttpClientAt(const TestServer& server);
void PointHttpClientAt(const FakeServices& server);

// The authority the client trusts; "" for the system's (to see a refusal).
void SetTrustedCaFile(const std::string& path);

}  // namespace qv::test
