#include "core/circ/circuit.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "circ_test_support.h"

using namespace tolvane;
using namespace tolvane::circ_test;

// Vectors of circuits grow and sort by moving them, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<Circ> && std::is_nothrow_move_assignable_v<Circ>);

TEST(Circ, Constructors) {
    EXPECT_EQ(panic_text([] {
                  Circ::create({cx(0, 2)}, P({0, 1}));
              }),
              "Permutation length must be greater than the max qubit index.");
    EXPECT_EQ(Circ::create({}, P({2, 0, 1})).perm, P({2, 0, 1}));
    EXPECT_EQ(Circ::new_no_perm({h(0), cx(0, 2)}).perm, P({0, 1, 2}));
    EXPECT_EQ(Circ::new_no_perm({}).perm, Permut32());
    EXPECT_EQ(Circ::new_no_perm({h(7)}).nqubits(), 8);
    EXPECT_EQ(panic_text([] { Circ::new_no_perm({h(8)}); }), "Permutation length must be less than or equal to 8");
    // A qubit of 255 is an empty slot: no qubit is used.
    EXPECT_EQ(Circ::new_no_perm({h(255)}).perm, Permut32());
}

TEST(Circ, PermutRotateOnOneQubit) {
    Circ c = Circ::create({h(0)}, P({1, 0}));
    EXPECT_EQ(c.permut(P({1, 0})), Circ::create({h(1)}, P({1, 0})));
    EXPECT_EQ(c.rotate(1), Circ::create({h(1)}, P({1, 0})));
    EXPECT_EQ(c.rotate(-1), Circ::create({h(1)}, P({1, 0})));
    EXPECT_EQ(c.rotate(0), c);
    EXPECT_EQ(panic_text([&] { c.rotate(2); }), "range start index 2 out of range for slice of length 1");
    EXPECT_NE(panic_text([&] { c.rotate(-2); }), "<no panic>");
    EXPECT_NE(panic_text([&] { c.rotate(INT64_MIN); }), "<no panic>");
}

TEST(Circ, IndexWrapsAround) {
    const Circ c = Circ::create({h(0), x(1), cx(0, 1)}, P({1, 0}));
    const struct {
        int64_t idx;
        Instr32 want;
    } cases[] = {
        {0, h(0)},  {2, cx(0, 1)},  {3, h(0)},         {7, x(1)},         {-1, cx(0, 1)},
        {-3, h(0)}, {-4, cx(0, 1)}, {INT64_MAX, x(1)}, {INT64_MIN, x(1)},
    };
    for (const auto& k : cases) EXPECT_EQ(c.at_wrapped(k.idx), k.want) << k.idx;
    EXPECT_EQ(panic_text([] { Circ().at_wrapped(0); }), "attempt to calculate the remainder with a divisor of zero");
}

TEST(Circ, RotateMovesAcrossThePermutation) {
    Circ c = Circ::create({h(0), x(1)}, P({1, 0}));
    EXPECT_EQ(c.rotate(1), Circ::create({x(1), h(1)}, P({1, 0})));
    EXPECT_EQ(c.rotate(-1), Circ::create({x(0), h(0)}, P({1, 0})));
    // Rotations by +k then -k return the circuit (the relabelling is undone).
    Circ d = Circ::create({h(0), cx(0, 2), s(1)}, P({2, 0, 1}));
    for (int k = -3; k <= 3; ++k) EXPECT_EQ(d.rotate(k).rotate(-k), d) << k;
}

TEST(Circ, PermutPadsTheShorter) {
    // The relabelling is longer than the circuit: the circuit's permutation is padded.
    Circ c = Circ::create({h(0)}, P({0}));
    Circ r = c.permut(P({2, 0, 1}));
    EXPECT_EQ(r, Circ::create({h(2)}, P({0, 1, 2})));
    // p * perm * p^-1 for a non-trivial trailing permutation.
    Circ d = Circ::create({cx(0, 1)}, P({1, 2, 0}));
    Permut32 p = P({0, 2, 1});
    EXPECT_EQ(d.permut(p), Circ::create({cx(0, 2)}, p * P({1, 2, 0}) * p.inv()));
}

TEST(Circ, InverseAndAdd) {
    EXPECT_EQ(Circ::create({h(0), cx(0, 1)}, P({1, 0})).inverse(), Circ::create({cx(1, 0), h(1)}, P({1, 0})));
    EXPECT_EQ(Circ::create({s(0)}, P({0})).inverse(), Circ::create({Instr32::create(gates::SDG, {0})}, P({0})));
    Circ a = Circ::create({h(0)}, P({1, 0}));
    Circ b = Circ::create({x(0)}, P({0, 1}));
    EXPECT_EQ(a + b, Circ::create({h(0), x(1)}, P({1, 0})));
    Circ a1 = Circ::create({h(0)}, P({0}));
    Circ b1 = Circ::create({cx(0, 1)}, P({0, 1}));
    EXPECT_EQ(a1 + b1, Circ::create({h(0), cx(0, 1)}, P({0, 1})));
    // pb * pa
    Circ a2 = Circ::create({}, P({1, 2, 0}));
    Circ b2 = Circ::create({}, P({0, 2, 1}));
    EXPECT_EQ((a2 + b2).perm, P({0, 2, 1}) * P({1, 2, 0}));
}

// The in-place forms overwrite whatever the output held (longer, shorter, other permutation) and
// stop like the forms that return a new circuit.
TEST(Circ, IntoFormsMatchTheReturningForms) {
    const Circ a = Circ::create({h(0), cx(0, 1), t(2)}, P({1, 2, 0}));
    const Circ b = Circ::create({cx(1, 0)}, P({1, 0}));
    const Circ stale[] = {Circ(), Circ::create({x(0), x(1), x(2), x(3), x(4), x(5)}, P({0, 1, 2, 3, 4, 5})),
                          Circ::create({s(0)}, P({0}))};
    for (const Circ& old : stale) {
        Circ out = old;
        a.permut_into(P({2, 0, 1}), out);
        EXPECT_EQ(out, a.permut(P({2, 0, 1})));
        out = old;
        b.permut_into(P({0, 2, 1}), out);  // the relabelling is longer than b
        EXPECT_EQ(out, b.permut(P({0, 2, 1})));
        out = old;
        a.inverse_into(out);
        EXPECT_EQ(out, a.inverse());
        out = old;
        a.add_into(b, out);
        EXPECT_EQ(out, a + b);
        out = old;
        b.add_into(a, out);
        EXPECT_EQ(out, b + a);
    }
    // Qubits beyond the permutation, possible only in circuits taken unchecked.
    const Circ bad({Instr32(gates::H, QArgs16(9, 0xFF))}, P({1, 0}));
    const Circ beyond({h(1)}, P({0}));
    Circ out;
    EXPECT_EQ(panic_text([&] { bad.permut(P({1, 0})); }), "assertion failed: idx < 8");
    EXPECT_EQ(panic_text([&] { bad.permut_into(P({1, 0}), out); }), "assertion failed: idx < 8");
    EXPECT_EQ(panic_text([&] { b.add_into(bad, out); }), panic_text([&] { b.add(bad); }));
    EXPECT_EQ(panic_text([&] { bad.inverse_into(out); }), panic_text([&] { bad.inverse(); }));
    EXPECT_EQ(panic_text([&] { beyond.inverse_into(out); }), panic_text([&] { beyond.inverse(); }));
    EXPECT_EQ(panic_text([&] { beyond.add_into(Circ(), out); }), panic_text([&] { beyond.add(Circ()); }));
    EXPECT_EQ(panic_text([&] { beyond.add(Circ()); }), "Permutation length must be greater than the max qubit index.");
}

TEST(Circ, OrderAndHash) {
    Circ shorter = Circ::create({cx(5, 6)}, Permut32::identity(8));
    Circ longer = Circ::create({h(0), h(0)}, P({0}));
    EXPECT_LT(shorter, longer);
    EXPECT_LT(Circ::create({cx(0, 1)}, P({0, 1})), Circ::create({h(0)}, P({0, 1})));  // qubit bytes first
    EXPECT_LT(Circ::create({h(0)}, P({1, 0})), Circ::create({h(0)}, P({0, 1})));      // then the word
    Circ c = Circ::create({h(0), cx(0, 1)}, P({0, 1}));
    std::vector<uint8_t> feed = {2, 0, 0, 0, 0, 0, 0, 0,                 // count
                                 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,  // h(0)
                                 9, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1};    // cx(0, 1)
    uint32_t w = c.perm.raw;
    for (int i = 0; i < 4; ++i) feed.push_back(uint8_t(w >> (8 * i)));
    EXPECT_EQ(c.hash_value(), siphash13(feed.data(), feed.size()));
}

TEST(Circ, TextForms) {
    Circ c = Circ::create({h(0), cx(0, 1)}, P({0, 1}));
    EXPECT_EQ(c.to_string(), "Circuit { h(0) cx(0, 1) (0 1) }");
    EXPECT_EQ(c.debug_string(), "Circ { instrs: [h(0), cx(0, 1)], perm: (0 1) }");
    EXPECT_EQ(Circ().to_string(), "Circuit { () }");
    EXPECT_EQ(Circ().debug_string(), "Circ { instrs: [], perm: () }");
}

TEST(Circ, Postcard) {
    auto bytes = [](const Circ& c) {
        PostcardWriter w;
        c.write_postcard(w);
        return w.bytes();
    };
    EXPECT_EQ(bytes(Circ()), (std::vector<uint8_t>{0, 0}));
    Circ c = Circ::create({h(0), cx(0, 1)}, P({1, 0}));
    auto b = bytes(c);
    EXPECT_EQ(b[0], 2);
    PostcardReader r(b);
    EXPECT_EQ(Circ::read_postcard(r), c);
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        std::vector<uint8_t> part(b.begin(), b.begin() + std::ptrdiff_t(cut));
        PostcardReader rp(part);
        EXPECT_THROW(Circ::read_postcard(rp), PostcardError) << cut;
    }
}
