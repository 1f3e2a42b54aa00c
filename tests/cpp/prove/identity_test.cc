#include "core/prove/identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"

namespace tolvane {
namespace {

// Vectors of these grow and sort by moving their elements, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<IdentityCirc> && std::is_nothrow_move_assignable_v<IdentityCirc>);

using namespace test_support;

TEST(IdentityCheck, AcceptsIdentitiesAndStopsOnOthers) {
    using namespace gates;
    // Self-inverse pair, the empty identity, and a swap folded into the permutation.
    EXPECT_TRUE(IdentityCirc::unchecked(C({I1(H, 0), I1(H, 0)}, {0})).check());
    EXPECT_TRUE(IdentityCirc().check());
    EXPECT_TRUE(IdentityCirc::unchecked(C({I2(SWAP, 0, 1)}, {1, 0})).check());
    EXPECT_TRUE(IdentityCirc::unchecked(C({I1(T, 0), I1(T, 0), I1(SDG, 0)}, {0})).check());
    EXPECT_TRUE(IdentityCirc::unchecked(C({I1(H, 1), I2(CX, 0, 1), I1(H, 1), I2(CZ, 0, 1)}, {0, 1})).check());

    // A lone h: the three-part message (two states, then the identity).
    const std::string h = panic_text([] { IdentityCirc::unchecked(C({I1(gates::H, 0)}, {0})); });
    EXPECT_EQ(h.rfind("IdentityCirc: circuit is not identity [", 0), 0u) << h;
    EXPECT_NE(h.find("] Identity { h(0) (0) }"), std::string::npos) << h;
    // No instructions but a non-trivial permutation.
    const std::string p = panic_text([] { IdentityCirc::unchecked(C({}, {1, 0})); });
    EXPECT_NE(p.find("Identity { (1 0) }"), std::string::npos) << p;
    // A relabelling the instructions do not undo.
    const std::string s = panic_text([] { IdentityCirc::unchecked(C({I2(SWAP, 0, 1)}, {0, 1})); });
    EXPECT_EQ(s.rfind("IdentityCirc: circuit is not identity", 0), 0u) << s;
    // A check run on an unverified non-identity stops as well.
    const auto bad = IdentityCirc::from_circ_unverified(C({I1(gates::X, 0)}, {0}));
    EXPECT_EQ(panic_text([&] { bad.check(); }).rfind("IdentityCirc: circuit is not identity", 0), 0u);
}

TEST(IdentityCirc, DisplayHashAndOrder) {
    using namespace gates;
    const auto id = IdentityCirc::unchecked(C({I1(H, 0), I1(H, 0)}, {0}));
    EXPECT_EQ(id.to_string(), "Identity { h(0) h(0) (0) }");
    EXPECT_EQ(IdentityCirc().to_string(), "Identity { () }");
    EXPECT_EQ(id.nqubits(), 1);
    EXPECT_EQ(IdentityCirc().nqubits(), 0);

    // The stable hash over the documented byte stream, fed by hand.
    SipHasher13 h;
    h.write_u64(2);
    for (int i = 0; i < 2; ++i) {
        h.write_u16(H.id);
        h.write_u64(2);
        h.write_u8(0);
        h.write_u8(0xFF);
    }
    h.write_u32(Permut32::identity(1).raw);
    EXPECT_EQ(id.hash_value(), h.finish());
    EXPECT_EQ(id.hash_value(), id.circ().hash_value());

    const auto longer = IdentityCirc::unchecked(C({I1(X, 0), I1(X, 0), I1(Z, 0), I1(Z, 0)}, {0}));
    EXPECT_LT(id, longer);
    EXPECT_EQ(id, IdentityCirc::from_circ_unverified(id.inner()));
}

TEST(IdentityCirc, WireNeighbours) {
    using namespace gates;
    const auto hh = IdentityCirc::unchecked(C({I1(H, 0), I1(H, 0)}, {0}));
    EXPECT_EQ(hh.qargs_forward(0), (std::vector<std::size_t>{1}));
    EXPECT_EQ(hh.qargs_backward(0), (std::vector<std::size_t>{1}));
    EXPECT_EQ(hh.qargs_forward(1), (std::vector<std::size_t>{0}));
    EXPECT_EQ(panic_text([&] { hh.qargs_forward(2); }), "index out of bounds: the len is 2 but the index is 2");
    EXPECT_EQ(panic_text([&] { hh.qargs_backward(5); }), "index out of bounds: the len is 2 but the index is 5");

    // h(0) cx(0,1) h(0) ... : wires wrap past the end; a qubit nobody else touches returns g itself.
    const auto id = IdentityCirc::unchecked(
        C({I1(H, 0), I2(CX, 0, 1), I1(H, 0), I1(H, 0), I2(CX, 0, 1), I1(H, 0), I1(X, 2), I1(X, 2)}, {0, 1, 2}));
    EXPECT_EQ(id.qargs_forward(1), (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(id.qargs_backward(1), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(id.qargs_forward(5), (std::vector<std::size_t>{0}));
    EXPECT_EQ(id.qargs_backward(0), (std::vector<std::size_t>{5}));
    EXPECT_EQ(id.qargs_forward(7), (std::vector<std::size_t>{6}));

    // Through a permutation: a lone swap whose relabelling undoes it closes both wires on itself.
    const auto sw = IdentityCirc::unchecked(C({I2(SWAP, 0, 1)}, {1, 0}));
    EXPECT_EQ(sw.qargs_forward(0), (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(sw.qargs_backward(0), (std::vector<std::size_t>{0, 0}));
    // Wrapping goes around once: x(0) x(1) with (1 0) continues qubit 0 as qubit 1 only up to x(0) itself.
    const auto xx = IdentityCirc::from_circ_unverified(C({I1(X, 0), I1(X, 1)}, {1, 0}));
    EXPECT_EQ(panic_text([&] { xx.qargs_forward(0); }), "Identity { x(0) x(1) (1 0) } [18446744073709551615]");
    EXPECT_EQ(xx.qargs_forward(1), (std::vector<std::size_t>{0}));

    // A wire that never returns to its qubit cannot be followed.
    const auto open = IdentityCirc::from_circ_unverified(C({I1(X, 0)}, {1, 0}));
    EXPECT_EQ(panic_text([&] { open.qargs_forward(0); }), "Identity { x(0) (1 0) } [18446744073709551615]");
    EXPECT_EQ(panic_text([&] { open.qargs_backward(0); }),
              "a Identity { x(0) (1 0) } Circ { instrs: [x(1)], perm: (1 0) } 0");
}

TEST(IdentityCirc, GateWithoutQubits) {
    GateMatrix one(1, 1);
    one.at(0, 0) = Qcplx{1.0, 0.0};
    const Gate16 g = Gate16::create("gphase0", {}, one);
    const Instr32 i0(g, QArgs16());
    // Such a gate cannot be simulated, so the identity is taken unverified.
    const auto id =
        IdentityCirc::from_circ_unverified(Circ::create({i0, I1(gates::H, 0), I1(gates::H, 0)}, Permut32::identity(1)));
    EXPECT_TRUE(id.qargs_forward(0).empty());
    EXPECT_TRUE(id.qargs_backward(0).empty());
    // Every instruction acts on no qubit: no rotation start touches qubit 0.
    EXPECT_EQ(panic_text([&] {
                  rotate_representative(Circ::create({i0, i0}, Permut32()));
              }),
              "called `Option::unwrap()` on a `None` value");
}

TEST(RotateRepresentative, FixedCases) {
    using namespace gates;
    // Cancelling swaps fold away entirely; the circuit comes back without rotation.
    const auto s = rotate_representative(C({I2(SWAP, 0, 1), I2(SWAP, 0, 1)}, {0, 1}));
    EXPECT_EQ(s.len(), 0u);
    EXPECT_EQ(s.to_string(), "Identity { (0 1) }");
    // Relabelled and rotated copies of h h on qubit 2 all land on h(0) h(0) with (0).
    EXPECT_EQ(rotate_representative(C({I1(H, 2), I1(H, 2)}, {0, 1, 2})).to_string(), "Identity { h(0) h(0) (0) }");
    // The smallest rotation: x z x z starts with the smaller gate id.
    EXPECT_EQ(rotate_representative(C({I1(Z, 0), I1(X, 0), I1(Z, 0), I1(X, 0)}, {0})).to_string(),
              "Identity { x(0) z(0) x(0) z(0) (0) }");
    // A non-identity stops with the check's message.
    EXPECT_EQ(panic_text([] {
                  rotate_representative(C({I1(gates::T, 0)}, {0}));
              }).rfind("IdentityCirc: circuit is not identity", 0),
              0u);
}

TEST(RotateRepresentative, InvariantUnderRotationAndRelabelling) {
    using namespace gates;
    const Gate16 kOne[] = {H, X, Z, S, SDG, T, TDG};
    const Gate16 kTwo[] = {CX, CZ};
    SeededRng rng(12345);
    for (int trial = 0; trial < 40; ++trial) {
        const uint8_t n = static_cast<uint8_t>(1 + trial % 4);
        // Random identities (a circuit followed by its inverse) on up to 4 qubits without swaps.
        const Circ half = random_circuit(rng, n, 1 + rng() % 4, kOne, kTwo, 3);
        const Circ id = half + half.inverse();
        const IdentityCirc rep = rotate_representative(id);
        EXPECT_TRUE(rep.check());
        EXPECT_EQ(rotate_representative(rep.circ()), rep) << id.to_string();
        for (std::size_t r = 0; r < id.len(); ++r) {
            EXPECT_EQ(rotate_representative(id.rotate(static_cast<int64_t>(r))), rep) << id.to_string() << " r=" << r;
            EXPECT_EQ(rotate_representative(id.rotate(-static_cast<int64_t>(r))).hash_value(), rep.hash_value());
        }
        for (Permut32 p : Permut32::all(n)) EXPECT_EQ(rotate_representative(id.permut(p)), rep) << p.to_string();
    }
}

// The canonical rotation spelled out with the circuit operations, candidate by candidate.
Circ reference_canonical_rotation(const Circ& circuit) {
    const Circ c = circuit.compact_qubits().remove_swaps();
    if (c.instrs.empty()) return c;
    std::optional<Circ> best;
    for (Permut32 p : Permut32::all(c.perm.len())) {
        const Circ q = c.permut(p);
        for (std::size_t i = 0; i < q.len(); ++i) {
            if (!q.instrs[i].qargs.contains(0)) continue;
            Circ cand = q.rotate(static_cast<int64_t>(i)).reorder_instrs().compact_qubits();
            if (!best || cand < *best) best = std::move(cand);
        }
    }
    if (!best) throw Panic("no candidate");
    return *best;
}

TEST(RotateRepresentative, MatchesTheCandidateDefinition) {
    using namespace gates;
    SeededRng rng(777);
    const Gate16 one[] = {H, X, Z, S, T};
    const Gate16 two[] = {CX, CZ, SWAP};
    int with_perm = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const uint8_t n = static_cast<uint8_t>(1 + trial % 4);
        const Circ h = random_circuit(rng, n, 1 + rng() % 5, one, two, 2);
        // Swaps folded into the first half leave a real relabelling behind, which survives the swap
        // folding of the canonical rotation when the second half's swaps are spelled as three cx.
        Circ id = (trial % 2 ? h.remove_swaps() : h) + h.inverse();
        if (trial % 4 != 0) {
            std::vector<Instr32> spelled;
            for (const Instr32& ins : id.instrs) {
                if (ins.gate != SWAP) {
                    spelled.push_back(ins);
                    continue;
                }
                const uint8_t a = ins.qargs.slots[0], b = ins.qargs.slots[1];
                spelled.insert(spelled.end(), {I2(CX, a, b), I2(CX, b, a), I2(CX, a, b)});
            }
            id = Circ::create(std::move(spelled), id.perm);
        }
        id = id.rotate(static_cast<int64_t>(rng() % (id.len() + 1)));
        id = id.permut(random_perm(rng, n));
        const Circ expected = reference_canonical_rotation(id);
        with_perm += !expected.perm.is_identity();
        EXPECT_EQ(canonical_rotation(id), expected) << id.to_string();
        EXPECT_EQ(rotate_representative(id).circ(), expected) << id.to_string();
    }
    RecordProperty("with_perm", with_perm);
    EXPECT_GT(with_perm, 20);
}

}  // namespace
}  // namespace tolvane
