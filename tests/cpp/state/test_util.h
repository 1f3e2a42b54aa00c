#pragma once
// Shared by the state tests: readable failure output for states, and the test support (seeded generators,
// error capture).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/state/state_vec.h"

namespace tolvane {
inline void PrintTo(const StateVec& s, std::ostream* os) { *os << s.to_string(); }
}  // namespace tolvane
