// tests/support/http_loopback_guard.cpp - linked into every test binary: the
// HTTP client then asks loopback hosts only. The program never links this file.
#include "sync/http_test_hook.h"

namespace qv::testing {

bool HttpLoopbackGuard() { return true; }

}  // namespace qv::testing
