#pragma once
// Panic and error checks shared by the test folders.
#include <gtest/gtest.h>

#include <exception>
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

/// How a reader call ends: "ok", its decode error ("value: ..."), a stop ("panic: ...") or any other
/// exception ("other: ...", which no reader may throw). Readers of the same bytes compare by it.
template <class F>
std::string read_outcome(F&& read) {
    try {
        read();
        return "ok";
    } catch (const ValueError& e) {
        return "value: " + e.message();
    } catch (const Panic& e) {
        return "panic: " + e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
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
