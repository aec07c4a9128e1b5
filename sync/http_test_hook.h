// sync/http_test_hook.h - the seam through which test binaries, and only
// they, point the HTTP client at loopback.
//
// The program links no definition of CurrentHttpTestRoutes: the weak reference
// stays null, the API bases are the compiled ones and no setting, variable or
// argument changes them. The test-support library defines it; in a binary that
// links that definition (1) only loopback hosts are asked, any other host
// failing as "name not resolved" before any lookup, (2) the API and sign-in bases
// are the ones the routes name and (3) the test server's certificate authority is the
// only one trusted.
#pragma once

#include <string>

namespace qv::testing {

struct HttpTestRoutes {
    std::string googleCalendarApiBase;  // each like "https://127.0.0.1:PORT/calendar/v3"
    std::string googleTasksApiBase;
    std::string graphApiBase;
    std::string caFile;                 // PEM file of the trusted authority; "" = the system's
    // The sign-in hosts, each like "https://127.0.0.1:PORT" (no path).
    std::string googleAuthBase;         // the authorization endpoint's host
    std::string googleTokenBase;        // the token endpoint's host
    std::string googleUserinfoBase;     // the userinfo endpoint's host
    std::string microsoftLoginBase;     // the identity platform's host
};

// Every base on one host ("https://127.0.0.1:PORT"), with the services' own
// paths, as the fake services server serves them.
inline HttpTestRoutes HttpTestRoutesOn(const std::string& host, const std::string& caFile) {
    return HttpTestRoutes{host + "/calendar/v3", host + "/tasks/v1", host + "/v1.0", caFile, host, host, host, host};
}

// Thread-safe where defined. Null in the program.
HttpTestRoutes CurrentHttpTestRoutes() __attribute__((weak));

inline bool HttpTestHookLinked() { return &CurrentHttpTestRoutes != nullptr; }

// Defined in every test binary (tests/support/http_loopback_guard.cpp), with
// or without the routes above, and never in the program: where it is linked,
// only loopback hosts are asked, as in (1).
bool HttpLoopbackGuard() __attribute__((weak));

inline bool HttpLoopbackGuardLinked() { return &HttpLoopbackGuard != nullptr; }

}  // namespace qv::testing
