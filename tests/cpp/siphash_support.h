#pragma once
// The stable hash of a whole byte string, shared by the tests that check what a value feeds the hasher.
#include <cstddef>
#include <cstdint>

#include "core/base/siphash.h"

namespace tolvane::test_support {

/// SipHash-1-3 (keys zero) of `len` bytes, through the streaming hasher.
inline uint64_t siphash13(const void* data, std::size_t len) {
    SipHasher13 h;
    h.write(data, len);
    return h.finish();
}

}  // namespace tolvane::test_support
