#include "core/search/eccs.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

// Vectors of these grow and sort by moving their elements, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<ECC> && std::is_nothrow_move_assignable_v<ECC>);
static_assert(std::is_nothrow_move_constructible_v<ECCs> && std::is_nothrow_move_assignable_v<ECCs>);

using namespace test_support;

TEST(Eccs, CircuitOrderAndClassOrderDiffer) {
    EccCircuit shortc{{I1(gates::H, 1)}, P({0, 1})};
    EccCircuit longc{{I1(gates::H, 0), I1(gates::X, 1)}, P({0, 1})};
    // Inside a class the shorter circuit comes first...
    EXPECT_LT(shortc, longc);
    EXPECT_FALSE(longc < shortc);
    // ...between classes the first differing instruction decides (h(0) < h(1)).
    EXPECT_TRUE(circuit_lex_cmp(longc, shortc) < 0);
    EXPECT_LT(ECC({longc}), ECC({shortc}));
    // A proper prefix orders first; the permutation decides last.
    EccCircuit prefix{{I1(gates::H, 0)}, P({1, 0})};
    EXPECT_TRUE(circuit_lex_cmp(prefix, longc) < 0);
    // (1 0) has the smaller word: entry 0 holds 1, while (0 1) holds 1 in entry 1.
    EccCircuit same_other_perm{{I1(gates::H, 0)}, P({0, 1})};
    EXPECT_TRUE(circuit_lex_cmp(prefix, same_other_perm) < 0);
    EXPECT_LT(prefix, same_other_perm);
    // Classes: prefix list first.
    EXPECT_LT(ECC({shortc}), ECC({shortc, longc}));
    EXPECT_EQ(ECC({shortc}), ECC({shortc}));
}

TEST(Eccs, CircuitsMaterialiseSwapsRelativeToFirst) {
    ECC e({EccCircuit{{I1(gates::H, 0)}, P({1, 2, 0})}, EccCircuit{{I1(gates::X, 1)}, P({0, 1, 2})},
           EccCircuit{{}, P({1, 2, 0})}});
    auto c = e.circuits();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0], std::vector<Instr32>{I1(gates::H, 0)});
    // r = inverse((1 2 0)) * id = (2 0 1): swaps (0, 2) then (0, 1).
    EXPECT_EQ(c[1], (std::vector<Instr32>{I1(gates::X, 1), I2(gates::SWAP, 0, 2), I2(gates::SWAP, 0, 1)}));
    EXPECT_TRUE(c[2].empty());
    EXPECT_EQ(e.to_string(), "ECC {\n\th(0),\n\tx(1) swap(0, 2) swap(0, 1),\n\t,\n}");

    ECC p = ECC(e).simplify_permute();
    EXPECT_EQ(p.circs[0].perm, Permut32::identity(3));
    EXPECT_EQ(p.circs[1].perm, P({2, 0, 1}));
    EXPECT_EQ(p.circuits(), c);  // the swaps do not change

    ECC empty;
    const std::string bounds = "index out of bounds: the len is 0 but the index is 0";
    EXPECT_EQ(panic_text([&] { empty.circuits(); }), bounds);
    EXPECT_EQ(panic_text([&] { empty.to_string(); }), bounds);
    EXPECT_EQ(panic_text([&] { ECC(empty).simplify_permute(); }), bounds);
    EXPECT_EQ(panic_text([&] { ECCs({empty}, 1).check(); }), bounds);
    ECC mixed({EccCircuit{{}, P({0, 1})}, EccCircuit{{}, P({0, 1, 2})}});
    EXPECT_EQ(panic_text([&] { mixed.circuits(); }), "assertion failed: self.len() == other.len()");
}

TEST(Eccs, SetTextSkipsSingletonsAndFilter) {
    ECC single({EccCircuit{{}, P({0})}});
    ECC pair({EccCircuit{{}, P({0})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0})}});
    ECC empty;
    ECCs s({single, pair, empty, pair}, 1);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.to_string(), "ECC {\n\t,\n\th(0) h(0),\n} & ECC {\n\t,\n\th(0) h(0),\n}");
    ECCs f = s.filter_single();
    EXPECT_EQ(f.size(), 2u);
    EXPECT_EQ(f.nqubits, 1u);
    EXPECT_EQ(ECCs({single}, 1).to_string(), "");
    EXPECT_TRUE(ECCs({single}, 1).check().empty());
    EXPECT_TRUE(ECCs({}, 3).check().empty());
}

TEST(Eccs, CheckRefusesMoreQubitsThanACircuitCanHave) {
    // A file can claim any qubit count; the test state would need 2^n amplitudes.
    EXPECT_TRUE(ECCs({}, 8).check().empty());
    for (std::size_t n : {9u, 40u, 64u, 1000u}) {
        EXPECT_EQ(error_text<ValueError>([&] { ECCs({}, n).check(); }),
                  "Cannot check an ECC set of " + std::to_string(n) + " qubits: a circuit has at most 8 qubits.");
    }
}

TEST(Eccs, CheckFindsWrongClassesOnly) {
    ECC good({EccCircuit{{}, P({0, 1})}, EccCircuit{{I1(gates::H, 0), I1(gates::H, 0)}, P({0, 1})},
              EccCircuit{{I2(gates::SWAP, 0, 1)}, P({1, 0})}});
    ECC bad({EccCircuit{{I1(gates::T, 0)}, P({0, 1})}, EccCircuit{{I1(gates::TDG, 0)}, P({0, 1})}});
    ECCs s({good, bad, good}, 2);
    auto failing = s.check();
    ASSERT_EQ(failing.size(), 1u);
    EXPECT_EQ(failing[0], bad);
}

TEST(Eccs, SearchedSetPassesCheckAndIsSorted) {
    Evaluator ev = seeded_evaluator(2, 21);
    auto [map, counters] = bfs_generate(ev, {gates::H, gates::T, gates::CX}, 3);
    ECCs s = map.simplify();
    EXPECT_EQ(s.size(), map.len());
    EXPECT_TRUE(s.check().empty());
    EXPECT_TRUE(std::is_sorted(s.eccs.begin(), s.eccs.end()));
    for (const ECC& e : s.eccs) {
        ASSERT_FALSE(e.circs.empty());
        // The first circuit is a shortest one and uses qubits 0..k-1.
        for (const EccCircuit& c : e.circs) EXPECT_LE(e.circs[0].instrs.size(), c.instrs.size());
        uint32_t used = 0;
        for (const Instr32& ins : e.circs[0].instrs)
            for (uint8_t q : ins.qargs.as_slice()) used |= 1u << q;
        EXPECT_EQ(used & (used + 1), 0u);
        for (const EccCircuit& c : e.circs) EXPECT_EQ(c.perm.len(), 2u);
    }
    // Simplifying twice gives the same set: the map is left unchanged.
    EXPECT_EQ(map.simplify(), s);
}

}  // namespace
}  // namespace tolvane
