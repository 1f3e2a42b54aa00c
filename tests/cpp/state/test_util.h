#pragma once
// Shared by the state tests: exact panic checks, and readable failure output for states.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/base/error.h"
#include "core/state/state_vec.h"

namespace tolvane {
inline void PrintTo(const StateVec& s, std::ostream* os) { *os << s.to_string(); }
}  // namespace tolvane

#define EXPECT_PANIC(stmt, message)                                          \
    do {                                                                     \
        try {                                                                \
            stmt;                                                            \
            ADD_FAILURE() << "no panic from " #stmt;                         \
        } catch (const ::tolvane::Panic& e) {                                \
            EXPECT_EQ(std::string(e.what()), std::string(message)) << #stmt; \
        }                                                                    \
    } while (0)
