#pragma once
// Included first by the files that move boost's inline-storage vectors (the pair lists): GCC's object-size
// analysis misreads those moves and reports overflows that cannot happen. The pragmas hold for the rest of the
// including file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
