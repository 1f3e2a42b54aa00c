#pragma once
// Panic checks shared by the test folders.
#include <gtest/gtest.h>

#include <string>

#include "core/base/error.h"

namespace tolvane::test_support {

/// Runs f and returns the message of the Panic it throws, or "<no panic>".
template <class F>
std::string panic_text(F&& f) {
    try {
        f();
    } catch (const Panic& e) {
        return e.what();
    }
    return "<no panic>";
}

}  // namespace tolvane::test_support

/// Expects `stmt` to panic with exactly `message`.
#define EXPECT_PANIC(stmt, message)                                          \
    do {                                                                     \
        try {                                                                \
            stmt;                                                            \
            ADD_FAILURE() << "no panic from " #stmt;                         \
        } catch (const ::tolvane::Panic& e) {                                \
            EXPECT_EQ(std::string(e.what()), std::string(message)) << #stmt; \
        }                                                                    \
    } while (0)
