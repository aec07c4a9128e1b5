// tests/support/fixture_file.cpp - ReadFixture.
#include "support/fixture_file.h"

#include <fstream>
#include <sstream>

namespace qv::test {

std::string ReadFixture(const std::string& relativePath) {
    std::ifstream in(std::string(QV_TEST_SUPPORT_DIR) + "/../" + relativePath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace qv::test
