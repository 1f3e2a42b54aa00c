#include "core/circ/canonical.h"

#include <gtest/gtest.h>

#include <vector>

#include "circ_test_support.h"

using namespace tolvane;
using namespace tolvane::circ_test;

namespace {

// The representative written straight from its definition with the slow public operations, to
// check the buffered search against.
std::pair<Circ, Permut32> reference_representative(const Circ& circ) {
    Circ c = circ.compact_qubits().remove_swaps();
    if (c.is_empty()) return {c, Permut32()};
    std::optional<std::pair<Circ, Permut32>> best;
    for (Permut32 p : Permut32::all(c.nqubits())) {
        std::pair<Circ, Permut32> cand{c.permut(p).reorder_instrs().compact_qubits(), p};
        if (!best || cand.first < best->first || (cand.first == best->first && cand.second < best->second)) best = cand;
    }
    return *best;
}

// A random circuit (swaps among its gates) followed by a random relabelling.
Circ relabelled_circuit(SeededRng& rng, uint8_t nq, std::size_t len) {
    const Gate16 one[] = {gates::H, gates::X, gates::T, gates::S, gates::Z};
    const Gate16 two[] = {gates::CX, gates::CZ, gates::SWAP};
    Circ c = random_circuit(rng, nq, len, one, two, 3);
    c.perm = random_perm(rng, nq);
    return c;
}

}  // namespace

TEST(Canonical, CompactQubits) {
    EXPECT_EQ(C({h(0)}, P({0, 1, 2})).compact_qubits(), C({h(0)}, P({0})));
    EXPECT_EQ(C({h(0)}, P({1, 0, 2})).compact_qubits(), C({h(0)}, P({1, 0})));
    EXPECT_EQ(C({h(0)}, P({0, 2, 1})).compact_qubits(), C({h(0)}, P({0, 2, 1})));
    EXPECT_EQ(C({x(2)}, P({1, 0, 2})).compact_qubits(), C({x(2)}, P({1, 0, 2})));
    EXPECT_EQ(C({}, P({0, 1, 2})).compact_qubits(), C({}, P({0, 1, 2})));
    EXPECT_EQ(C({}, P({1, 0, 2})).compact_qubits(), C({}, P({1, 0, 2})));  // no instructions: unchanged
    EXPECT_EQ(C({h(0)}, P({0, 2, 1})).affected_qubits(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(C({cx(1, 0)}, P({0, 1})).affected_qubits(), (std::vector<uint8_t>{1, 0}));
}

TEST(Canonical, ReorderOnlyAcrossDisjointNeighbours) {
    EXPECT_EQ(C({x(1), h(0), cx(0, 1)}, P({0, 1})).reorder_instrs(), C({h(0), x(1), cx(0, 1)}, P({0, 1})));
    EXPECT_EQ(C({cx(0, 1), h(0)}, P({0, 1})).reorder_instrs(), C({cx(0, 1), h(0)}, P({0, 1})));
    // h(2) would be smaller than x(1) and could pass cx(1, 2)... but cx(1, 2) shares qubit 2 with it,
    // so it stays behind, while t(0) moves past x(1) and cx(1, 2).
    EXPECT_EQ(C({x(1), cx(1, 2), h(2), t(0)}, P({0, 1, 2})).reorder_instrs(),
              C({t(0), x(1), cx(1, 2), h(2)}, P({0, 1, 2})));
    // Equal instructions keep their places (stable).
    EXPECT_EQ(C({h(1), h(0), h(1)}, P({0, 1})).reorder_instrs(), C({h(0), h(1), h(1)}, P({0, 1})));
}

TEST(Canonical, RemoveSwaps) {
    EXPECT_EQ(C({swap(0, 1), h(0)}, P({0, 1})).remove_swaps(), C({h(1)}, P({1, 0})));
    EXPECT_EQ(C({swap(0, 1)}, P({0, 1})).remove_swaps(), C({}, P({1, 0})));
    Circ one_slot(std::vector<Instr32>{Instr32(gates::SWAP, QArgs16(0, 0xFF))}, P({0, 1}));
    EXPECT_EQ(panic_text([&] { one_slot.remove_swaps(); }), "Index out of bounds");
    Circ wide(std::vector<Instr32>{h(3)}, P({0, 1}));  // only possible unchecked
    EXPECT_EQ(panic_text([&] { wide.remove_swaps(); }), "index out of bounds: the len is 2 but the index is 3");
    // Folding the swaps back out and removing them again restores the permutation.
    SeededRng rng(7);
    for (int k = 0; k < 50; ++k) {
        Circ c = relabelled_circuit(rng, uint8_t(2 + k % 4), 5);
        Circ no_swaps = c.remove_swaps();
        Circ expanded = C(no_swaps.instrs_with_swaps(), Permut32::identity(no_swaps.nqubits()));
        EXPECT_EQ(expanded.remove_swaps(), no_swaps) << c.to_string();
    }
}

TEST(Canonical, InstrsWithSwaps) {
    EXPECT_EQ(C({h(0)}, P({1, 2, 0})).instrs_with_swaps(), (std::vector<Instr32>{h(0), swap(0, 2), swap(1, 2)}));
    EXPECT_EQ(C({h(0), cx(0, 1)}, P({0, 1})).instrs_with_swaps(), (std::vector<Instr32>{h(0), cx(0, 1)}));
}

TEST(Canonical, RepresentativeEdgeCases) {
    auto [e, ep] = Circ().representative_with_perm();
    EXPECT_EQ(e, Circ());
    EXPECT_EQ(ep, Permut32());
    auto [s, sp] = C({swap(0, 2), swap(1, 2)}, P({0, 1, 2})).representative_with_perm();
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.perm, C({swap(0, 2), swap(1, 2)}, P({0, 1, 2})).remove_swaps().perm);
    EXPECT_EQ(sp, Permut32());
    EXPECT_EQ(C({h(1)}, P({0, 1})).representative(), C({h(0)}, P({0})));
    EXPECT_EQ(C({h(0)}, P({0, 1})).representative(), C({h(0)}, P({0})));
    EXPECT_EQ(C({h(1)}, P({0, 1})).representative_with_perm().second, P({1, 0}));
    EXPECT_EQ(C({h(0)}, P({0, 1})).representative_with_perm().second, P({0}));
}

TEST(Canonical, TiesGoToTheSmallerPermutationWord) {
    // Both relabellings give [h(0), h(1)] with (0 1); the word of (1 0) is the smaller one, though
    // the identity comes first in row order.
    auto [r2, p2] = C({h(0), h(1)}, P({0, 1})).representative_with_perm();
    EXPECT_EQ(r2, C({h(0), h(1)}, P({0, 1})));
    EXPECT_EQ(p2, P({1, 0}));
    // All six relabellings tie; (2 1 0) has the smallest word of row 3.
    auto [r3, p3] = C({h(0), h(1), h(2)}, P({0, 1, 2})).representative_with_perm();
    EXPECT_EQ(r3, C({h(0), h(1), h(2)}, P({0, 1, 2})));
    EXPECT_EQ(p3, P({2, 1, 0}));
    // Equal instruction lists: the compacted, shorter permutation wins; two relabellings reach it and
    // the smaller word, (0 3 2 1), is returned.
    auto [r4, p4] = C({h(0)}, P({0, 1, 3, 2})).representative_with_perm();
    EXPECT_EQ(r4, C({h(0)}, P({0, 2, 1})));
    EXPECT_EQ(p4, P({0, 3, 2, 1}));
    EXPECT_EQ(C({h(0)}, P({0, 1, 3, 2})).representative(), r4);
}

TEST(Canonical, MatchesReferenceAndIsRelabellingInvariant) {
    SeededRng rng(12345);
    for (int k = 0; k < 300; ++k) {
        uint8_t nq = uint8_t(1 + k % 5);
        Circ c = relabelled_circuit(rng, nq, 1 + rng() % 7);
        auto got = c.representative_with_perm();
        auto want = reference_representative(c);
        ASSERT_EQ(got.first, want.first) << c.to_string();
        ASSERT_EQ(got.second, want.second) << c.to_string();
        ASSERT_EQ(c.representative(), got.first) << c.to_string();
        // The returned relabelling, applied to the compacted swap-free circuit, gives the representative.
        Circ base = c.compact_qubits().remove_swaps();
        if (!base.is_empty()) {
            ASSERT_EQ(base.permut(got.second).reorder_instrs().compact_qubits(), got.first) << c.to_string();
        }
        // Relabellings share the representative; a circuit of SWAPs only keeps its folded permutation as it is.
        if (!base.is_empty()) {
            for (Permut32 p : Permut32::all(nq)) ASSERT_EQ(c.permut(p).representative(), got.first) << c.to_string();
        }
    }
}

TEST(Canonical, EightQubits) {
    Circ c = C({cx(7, 0), h(3), cx(5, 6), t(1), x(2), cx(4, 2)}, Permut32::identity(8));
    Circ r = c.representative();
    EXPECT_EQ(r, reference_representative(c).first);
    EXPECT_EQ(c.permut(Permut32::all(8)[40000]).representative(), r);
}
