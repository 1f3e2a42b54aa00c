#include "core/search/evaluator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/state/state_vec.h"

namespace tolvane {
namespace {

using namespace test_support;

// The fixed-size engine must give exactly what the literal StateVec path gives: same minimal state,
// same pairs in the same order, same forward state. Gates with and without kernels, every qubit count.
TEST(Evaluator, FastEngineMatchesReferencePath) {
    SeededRng rng(7);
    const Gate16 one_q[] = {gates::H, gates::X,   gates::Z, gates::S,   gates::SDG,
                            gates::T, gates::TDG, gates::Y, Gate16{15}, Gate16{17}};
    const Gate16 two_q[] = {gates::CX, gates::SWAP, gates::CZ, Gate16{11}, Gate16{12}};
    for (std::size_t n = 0; n <= 5; ++n) {
        Evaluator ev = Evaluator::from_random(n, rng);
        ASSERT_EQ(ev.nqubits(), n);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<Instr32> circ;
            int len = static_cast<int>(rng.next_u32() % 6);
            for (int k = 0; k < len && n > 0; ++k) {
                if (n >= 2 && rng.next_u32() % 3 == 0) {
                    uint8_t a = static_cast<uint8_t>(rng.next_u32() % n),
                            b = static_cast<uint8_t>(rng.next_u32() % (n - 1));
                    if (b >= a) ++b;
                    circ.push_back(I2(two_q[rng.next_u32() % 5], a, b));
                } else {
                    circ.push_back(I1(one_q[rng.next_u32() % 10], static_cast<uint8_t>(rng.next_u32() % n)));
                }
            }
            EvalMultiple fast = ev.evaluate_multiple(circ);
            EvalMultiple ref = ev.evaluate_multiple_reference(circ);
            ASSERT_EQ(fast.true_back_state, ref.true_back_state);
            ASSERT_EQ(fast.true_back_state.hash_value(), ref.true_back_state.hash_value());
            ASSERT_EQ(fast.state, ref.state);
            ASSERT_EQ(std::vector<PermPair>(fast.perms.begin(), fast.perms.end()),
                      std::vector<PermPair>(ref.perms.begin(), ref.perms.end()));
            PermPairs pp;
            EXPECT_EQ(ev.key_multiple(circ, pp), ref.true_back_state.hash_value());
            EXPECT_EQ(pp.size(), ref.perms.size());
        }
    }
}

TEST(Evaluator, GridWordMatchesQreal) {
    std::vector<double> xs = {
        0.0,   -0.0,  1.0,    -1.0, 0.5,   -0.5,         0.7071067811865476, -0.7071067811865476, 1e-9,
        -1e-9, 1e300, -1e300, 5e11, -5e11, std::nan(""), INFINITY,           -INFINITY,           0.49999999999999994};
    // Exact halves and their neighbours on the grid.
    for (int k = -40; k <= 40; ++k) {
        double h = (k + 0.5) / 16777216.0;
        xs.push_back(h);
        xs.push_back(std::nextafter(h, 0.0));
        xs.push_back(std::nextafter(h, 1.0));
    }
    SeededRng rng(2);
    for (int i = 0; i < 100000; ++i) xs.push_back((static_cast<double>(rng.next_u64() >> 11) * 0x1p-53 - 0.5) * 2.5);
    for (double x : xs) ASSERT_EQ(grid_word(x), static_cast<uint64_t>(saturating_i64(std::round(x * 16777216.0)))) << x;
}

TEST(Evaluator, EmptyCircuitAndSmallCounts) {
    SeededRng rng(1);
    Evaluator e0 = Evaluator::from_random(0, rng);
    EvalResult r0 = e0.evaluate({});
    EXPECT_EQ(r0.front_perm, Permut32::identity(0));
    EXPECT_EQ(r0.back_perm, Permut32::identity(0));
    EXPECT_EQ(e0.initial_key(), r0.true_back_state.hash_value());

    Evaluator e1 = Evaluator::from_random(1, rng);
    EvalResult r1 = e1.evaluate({});
    EXPECT_EQ(r1.front_perm, Permut32::identity(1));
    EXPECT_EQ(r1.back_perm, Permut32::identity(1));

    // Every qubit of the symmetric initial state ties for the empty circuit: 3! candidate orders, and
    // the identity circuit reaches the backtrack state itself under the identity pair.
    Evaluator e3 = Evaluator::from_random(3, rng);
    EvalMultiple m = e3.evaluate_multiple({});
    EXPECT_EQ(m.true_back_state, e3.backtrack_state());
    EXPECT_EQ(e3.initial_key(), e3.initial_key());
    EXPECT_EQ(e3.initial_key(), m.true_back_state.hash_value());
    EXPECT_FALSE(e3 == Evaluator::from_random(3, rng));
    EXPECT_TRUE(e3 == e3);
}

TEST(Evaluator, KeysIgnoreInputAndOutputRelabelling) {
    SeededRng rng(3);
    Evaluator ev = Evaluator::from_random(3, rng);
    auto key = [&](std::vector<Instr32> c) { return ev.evaluate(c).true_back_state.hash_value(); };
    EXPECT_EQ(key({I1(gates::H, 0)}), key({I1(gates::H, 1)}));
    EXPECT_EQ(key({I1(gates::H, 0), I2(gates::CX, 0, 1)}), key({I1(gates::H, 2), I2(gates::CX, 2, 0)}));
    // A trailing swap is a pure output relabelling.
    EXPECT_EQ(key({I1(gates::H, 0), I2(gates::CX, 0, 1)}),
              key({I1(gates::H, 0), I2(gates::CX, 0, 1), I2(gates::SWAP, 1, 2)}));
    // h h is the identity (on the grid), t differs from tdg.
    EXPECT_EQ(key({I1(gates::H, 0), I1(gates::H, 0)}), ev.initial_key());
    EXPECT_NE(key({I1(gates::T, 0)}), key({I1(gates::TDG, 0)}));
    EXPECT_NE(key({I1(gates::H, 0)}), ev.initial_key());
    // The naive key does not see relabellings, but does see the identity.
    EXPECT_NE(ev.naive_key(std::vector{I1(gates::H, 0)}), ev.naive_key(std::vector{I1(gates::H, 1)}));
    EXPECT_EQ(ev.naive_key(std::vector<Instr32>{}), ev.backtrack_state().hash_value());
}

TEST(Evaluator, SixQubitsStopOnFirstKey) {
    SeededRng rng(4);
    Evaluator ev = Evaluator::from_random(6, rng);  // construction itself succeeds
    EXPECT_EQ(ev.nqubits(), 6u);
    EXPECT_EQ(panic_text([&] { ev.initial_key(); }), "index out of bounds: the len is 16 but the index is 31");
}

TEST(Evaluator, QubitOutOfRangeStops) {
    SeededRng rng(5);
    Evaluator ev = Evaluator::from_random(2, rng);
    std::vector<Instr32> c{I1(gates::H, 2)};
    EXPECT_NE(panic_text([&] { ev.evaluate(c); }), "<no panic>");
    std::vector<Instr32> g{I1(gates::Y, 3)};
    EXPECT_NE(panic_text([&] { ev.evaluate(g); }), "<no panic>");
}

}  // namespace
}  // namespace tolvane
