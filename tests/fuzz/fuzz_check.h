// tests/fuzz/fuzz_check.h - what the fuzz targets share: the input as text,
// and a failed property that ends the run with a message and the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "property failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Seconds within years 1..9999, with a day to spare for zone offsets: the
// range every date text can carry.
inline bool InTextRange(int64_t seconds) { return seconds > -62135510400 && seconds < 253402214400; }

}  // namespace qv::fuzz
