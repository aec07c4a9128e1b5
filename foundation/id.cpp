// foundation/id.cpp - NewId. One generator per thread, so no lock is needed.
#include "foundation/id.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>

namespace qv {
namespace {

// Builds record ids from a random generator that each thread seeds on its first call and then
// keeps, so later ids continue one sequence.
std::mt19937_64& ThreadGenerator() {
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        uint64_t seed = static_cast<uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        // The device value changes only the low 32 bits; the high half stays the clock's.
        return seed ^ static_cast<uint32_t>(device());
    }());
    return generator;
}

}  // namespace

std::string NewId() {
    std::mt19937_64& generator = ThreadGenerator();
    uint64_t high = generator();
    uint64_t low = generator();
    char buffer[33];
    // Zero padding keeps the length fixed: a draw of 0x1f gives 000000000000001f.
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64 "%016" PRIx64, high, low);
    return buffer;
}

}  // namespace qv
