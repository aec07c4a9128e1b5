// tests/support/fixture_file.h - the bytes of a committed test fixture.
#pragma once

#include <string>

namespace qv::test {

// tests/<relativePath>, read whole and unchanged (line endings included);
// "" when the file is missing, which the test's own expectations then catch.
std::string ReadFixture(const std::string& relativePath);

}  // namespace qv::test
