// foundation/id.h - NewId: the identifier of every new record.
#pragma once

#include <string>

namespace qv {

// 32 lowercase hex digits: two draws of the calling thread's own 64-bit
// Mersenne Twister (seeded once per thread from the clock and a random device).
// Unique in practice, not by construction.
std::string NewId();

}  // namespace qv
