// tests/support/http_test_hook.h - the test binaries' side of
// sync/http_test_hook.h. Linking this (any TestServer does) confines the HTTP
// client to loopback hosts.
#pragma once

#include <string>

namespace qv::test {

class TestServer;

// API bases on the server's https port; its certificate becomes the trusted
// authority. TestServer's constructor calls this.
void PointHttpClientAt(const TestServer& server);

// The authority the client trusts; "" for the system's (to see a refusal).
void SetTrustedCaFile(const std::string& path);

}  // namespace qv::test
