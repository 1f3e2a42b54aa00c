#include "core/state/scratch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../test_support.h"

namespace tolvane {
namespace {

using namespace test_support;

StateVec indexed_state(uint32_t n) {
    std::vector<double> re(std::size_t{1} << n), im(std::size_t{1} << n);
    for (std::size_t i = 0; i < re.size(); ++i) {
        re[i] = double(i);
        im[i] = -double(i) - 0.5;
    }
    return StateVec(re, im);
}

/// Runs f on a fresh thread, whose scratch pool starts empty.
template <class F>
void on_fresh_thread(F f) {
    std::thread t(f);
    t.join();
}

/// What relabelling a state of `n` qubits meets on the calling thread: "<no panic>" when its pool has a
/// slot for n qubits, else the bounds stop, which names the pool's length.
std::string permute_outcome(uint8_t n) {
    StateVec s = StateVec::zeros(n);
    return panic_text([&] { apply_permutation(s, Permut32::identity(n)); });
}

TEST(Scratch, ReserveGrowsOnlyTheCallingThreadsPool) {
    on_fresh_thread([] {
        EXPECT_EQ(permute_outcome(0), "index out of bounds: the len is 0 but the index is 0");
        reserve_state_vec_cache(3);
        EXPECT_EQ(permute_outcome(3), "<no panic>");  // slots of 1, 2, 4 and 8 amplitudes
        EXPECT_EQ(permute_outcome(4), "index out of bounds: the len is 4 but the index is 4");
        reserve_state_vec_cache(2);
        EXPECT_EQ(permute_outcome(4), "index out of bounds: the len is 4 but the index is 4");
        on_fresh_thread([] { EXPECT_EQ(permute_outcome(0), "index out of bounds: the len is 0 but the index is 0"); });
    });
}

TEST(Scratch, PermutationMovesAmplitudes) {
    struct Case {
        std::vector<uint8_t> perm;
        std::vector<std::pair<int, int>> moves;  // (from, to)
    };
    const Case cases[] = {
        {{0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {{1, 0}, {{0, 0}, {1, 2}, {2, 1}, {3, 3}}},
        {{1, 2, 0}, {{1, 2}, {2, 4}, {4, 1}, {0, 0}, {7, 7}, {3, 6}}},
    };
    reserve_state_vec_cache(3);
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.perm.size());
        const StateVec start = indexed_state(n);
        StateVec s = start;
        apply_permutation(s, Permut32::from_iter(c.perm));
        for (auto [from, to] : c.moves) {
            EXPECT_EQ(s.re()[to], start.re()[from]);
            EXPECT_EQ(s.im()[to], start.im()[from]);
        }
    }
}

TEST(Scratch, PermutationRelabelsQubitsOfLargeStates) {
    // 7 qubits: heap storage, arrays exchanged with the slot. Check against the bit map directly
    // and against the inverse permutation restoring the state.
    reserve_state_vec_cache(7);
    SeededRng gen(3);
    std::vector<uint8_t> vals{0, 1, 2, 3, 4, 5, 6};
    std::shuffle(vals.begin(), vals.end(), gen);
    const Permut32 p = Permut32::from_iter(vals);
    const StateVec start = indexed_state(7);
    StateVec s = start;
    apply_permutation(s, p);
    for (std::size_t i = 0; i < s.len(); ++i) {
        std::size_t j = 0;
        for (unsigned k = 0; k < 7; ++k)
            if ((i >> k) & 1) j |= std::size_t{1} << vals[k];
        EXPECT_EQ(s.re()[j], start.re()[i]);
    }
    apply_permutation(s, p.inv());
    EXPECT_EQ(s, start);
    // The slot now holds arrays that were the state's: using it again must not disturb anything.
    StateVec t = start;
    apply_permutation(t, p);
    apply_permutation(t, p.inv());
    EXPECT_EQ(t, start);
}

TEST(Scratch, UnreservedOrMismatchedPermutationPanics) {
    on_fresh_thread([] {
        reserve_state_vec_cache(2);
        const StateVec start = indexed_state(3);
        StateVec s = start;
        EXPECT_EQ(panic_text([&] {
                      apply_permutation(s, Permut32::from_iter({1, 2, 0}));
                  }),
                  "index out of bounds: the len is 3 but the index is 3");
        EXPECT_EQ(s, start);
        reserve_state_vec_cache(3);
        EXPECT_EQ(panic_text([&] {
                      apply_permutation(s, Permut32::from_iter({1, 0}));
                  }),
                  "assertion `left == right` failed: Permutation length must equal the state's qubit count\n"
                  "  left: 2\n right: 3");
        EXPECT_EQ(s, start);
        // The pool is usable again after a failed call.
        apply_permutation(s, Permut32::from_iter({0, 2, 1}));
        EXPECT_EQ(s.re()[2], start.re()[4]);
    });
}

TEST(Scratch, PermutationNamingMissingQubitsPanicsInsteadOfWritingPastTheState) {
    on_fresh_thread([] {
        reserve_state_vec_cache(3);
        const StateVec start = indexed_state(3);
        StateVec s = start;
        // Length 3 with entries (0 6 5): qubit 1 would move to qubit 6, far outside an 8-amplitude state.
        const Permut32 bad = Permut32::from_raw((3u << 24) | (6u << 3) | (5u << 6));
        EXPECT_EQ(panic_text([&] { apply_permutation(s, bad); }),
                  "index out of bounds: the len is 8 but the index is 64");
        EXPECT_EQ(s, start);
    });
}

}  // namespace
}  // namespace tolvane
