#pragma once
// Shared by the state tests: exact panic checks, reproducible generators, readable failure output for states.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/base/rng.h"
#include "core/state/state_vec.h"

namespace tolvane {
inline void PrintTo(const StateVec& s, std::ostream* os) { *os << s.to_string(); }

/// A generator with a fixed seed (every key byte `b`), so random states repeat from run to run.
inline ChaCha12Rng seeded(uint8_t b) {
    std::array<uint8_t, 32> seed{};
    seed.fill(b);
    return ChaCha12Rng(seed);
}
}  // namespace tolvane
