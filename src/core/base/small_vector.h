#pragma once
/// Boost's inline-storage vector, included through here so that its one known false positive stays contained:
/// GCC's object-size analysis misreads the moves of a small_vector whose elements sit in the inline buffer and
/// reports overflows that cannot happen. The pragmas cover boost's own lines only; the warnings stay on for ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <boost/container/small_vector.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
