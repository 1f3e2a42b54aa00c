#pragma once
// What the C++ tests share. Free of GoogleTest, so that the benchmarks can use it too.
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/error.h"

namespace tolvane::test_support {

/// Runs f and returns the whole message (NUL characters included) of the `E` it throws, or "<no panic>"
/// (for a Panic) or "<no error>" when it throws nothing. Any other exception passes through and fails the test.
template <class E, class F>
std::string error_text(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.message();
    }
    return std::is_same_v<E, Panic> ? "<no panic>" : "<no error>";
}

/// The message of the Panic that f throws, or "<no panic>": compare it with EXPECT_EQ for an exact stop, or
/// with EXPECT_NE against "<no panic>" where only the stop matters.
template <class F>
std::string panic_text(F&& f) {
    return error_text<Panic>(std::forward<F>(f));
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
