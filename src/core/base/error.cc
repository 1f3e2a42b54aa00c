#include "core/base/error.h"

#include <fmt/format.h>

namespace tolvane {

void panic_index(std::size_t len, std::size_t index) {
    throw Panic(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

void panic_assert_eq(const std::string& message, const std::string& left, const std::string& right) {
    throw Panic(fmt::format("assertion `left == right` failed: {}\n  left: {}\n right: {}", message, left, right));
}

void panic_unwrap_none() { throw Panic("called `Option::unwrap()` on a `None` value"); }

}  // namespace tolvane
