#include "core/circ/permutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "circ_test_support.h"

using namespace tolvane;
using namespace tolvane::circ_test;

TEST(Permut32, IdentityLayoutAndText) {
    Permut32 id8 = Permut32::identity(8);
    EXPECT_EQ(id8.len(), 8);
    EXPECT_EQ((id8.raw >> 24) & 0xF, 8u);
    EXPECT_EQ(id8.to_string(), "(0 1 2 3 4 5 6 7)");
    for (uint8_t i = 0; i < 8; ++i) EXPECT_EQ((id8.raw >> (3 * i)) & 7, i);
    EXPECT_EQ(Permut32::identity(0).raw, 0u);
    EXPECT_EQ(Permut32::identity(0).to_string(), "()");
    EXPECT_EQ(panic_text([] { Permut32::identity(9); }), "Permutation length must be less than or equal to 8");
    // (0 2 1): 2 in bits 3..5, 1 in bits 6..8, length 3.
    EXPECT_EQ(P({0, 2, 1}).raw, (2u << 3) | (1u << 6) | (3u << 24));
    EXPECT_TRUE(id8.is_identity());
    EXPECT_TRUE(Permut32().is_identity());
    EXPECT_FALSE(P({0, 2, 1}).is_identity());
}

TEST(Permut32, FromIterChecks) {
    EXPECT_EQ(panic_text([] { P({0, 8}); }), "Permutation values must be less than 8");
    EXPECT_EQ(panic_text([] { P({1, 1}); }), "Permutation values must be unique");
    // The range check comes first, value by value.
    EXPECT_EQ(panic_text([] { P({1, 1, 9}); }), "Permutation values must be unique");
    EXPECT_EQ(panic_text([] { P({9, 1, 1}); }), "Permutation values must be less than 8");
    Permut32 p = P({5, 3});
    EXPECT_EQ(p.len(), 2);
    EXPECT_EQ(entries(p), (std::vector<uint8_t>{5, 3}));
    EXPECT_EQ(P({}).raw, 0u);
    EXPECT_EQ(P({7, 6, 5, 4, 3, 2, 1, 0}).len(), 8);
}

TEST(Permut32, AtSetAndIter) {
    Permut32 p = P({2, 0, 1});
    EXPECT_EQ(p.at(0), 2);
    EXPECT_EQ(p.at(5), 0);  // beyond the length reads 0
    EXPECT_EQ(panic_text([&] { p.at(8); }), "assertion failed: idx < 8");
    p.set(1, 7);
    EXPECT_EQ(p.at(1), 7);
    p.set_len(5);
    EXPECT_EQ(p.len(), 5);
    Permut32Iter it = P({1, 0}).iter();
    EXPECT_EQ(it.next(), std::optional<uint8_t>(1));
    EXPECT_EQ(it.next(), std::optional<uint8_t>(0));
    EXPECT_EQ(it.next(), std::nullopt);
    EXPECT_EQ(P({0, 1, 2}).swap_inputs(0, 2), P({2, 1, 0}));
}

TEST(Permut32, ProductInverseAndBitvectors) {
    EXPECT_EQ(P({1, 2, 0}) * P({0, 2, 1}), P({1, 0, 2}));
    EXPECT_EQ(Permut32() * Permut32(), Permut32());
    EXPECT_EQ(panic_text([] { P({1, 0}).mul(P({0, 1, 2})); }), "assertion failed: self.len() == other.len()");
    EXPECT_EQ(P({1, 2, 0}).inv(), P({2, 0, 1}));
    EXPECT_EQ(Permut32().inverse(), Permut32());
    EXPECT_EQ(P({2, 0, 1}).permut_bv(0b011), 0b101);
    EXPECT_EQ(P({1, 0}).permut_bv(0b111), 0b011);  // bits at or above the length are dropped
    auto [a, b] = Permut32::coordinate_permute(P({1, 0}), P({0, 2, 1}));
    EXPECT_EQ(a, P({1, 0, 2}));
    EXPECT_EQ(b, P({0, 2, 1}));
    auto [c, d] = Permut32::coordinate_permute(P({0, 2, 1}), P({1, 0}));
    EXPECT_EQ(c, P({0, 2, 1}));
    EXPECT_EQ(d, P({1, 0, 2}));
    // Inverse and product agree on every permutation of length 4.
    for (Permut32 p : Permut32::all(4)) EXPECT_TRUE((p * p.inv()).is_identity()) << p.to_string();
}

TEST(Permut32, OrderIsTheWord) {
    EXPECT_LT(Permut32::identity(7), P({0}).extended(8));  // shorter first, whatever the entries
    EXPECT_LT(P({0, 2, 1}), P({1, 0, 2}));                 // the highest differing entry decides
    EXPECT_LT(Permut32(), P({0}));
}

TEST(Permut32, HeapRows) {
    const std::vector<std::vector<uint8_t>> row3 = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}, {2, 1, 0}};
    auto r3 = Permut32::all(3);
    ASSERT_EQ(r3.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(entries(r3[i]), row3[i]) << i;
    const std::vector<std::vector<uint8_t>> row4_head = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 0, 1, 3}, {0, 2, 1, 3},
                                                         {1, 2, 0, 3}, {2, 1, 0, 3}, {3, 1, 0, 2}, {1, 3, 0, 2}};
    auto r4 = Permut32::all(4);
    for (std::size_t i = 0; i < row4_head.size(); ++i) EXPECT_EQ(entries(r4[i]), row4_head[i]) << i;
    ASSERT_EQ(Permut32::all(0).size(), 1u);
    EXPECT_EQ(Permut32::all(0)[0], Permut32());
    EXPECT_EQ(Permut32::all(1)[0], P({0}));
    EXPECT_EQ(entries(Permut32::all(2)[1]), (std::vector<uint8_t>{1, 0}));
    std::size_t fact = 1;
    for (uint8_t n = 0; n <= 8; ++n) {
        if (n) fact *= n;
        auto row = Permut32::all(n);
        ASSERT_EQ(row.size(), fact);
        std::set<uint32_t> words;
        for (Permut32 p : row) {
            EXPECT_EQ(p.len(), n);
            EXPECT_EQ(p, Permut32::from_iter(entries(p)));  // valid, zero beyond the length
            words.insert(p.raw);
        }
        EXPECT_EQ(words.size(), fact);
    }
    EXPECT_EQ(panic_text([] { Permut32::all(9); }), "Permutation length must be less than or equal to 8");
}

TEST(Permut32, FromIterWithExt) {
    EXPECT_EQ(Permut32::from_iter_with_ext(4, {1, 3}), P({1, 3, 2, 0}));
    EXPECT_EQ(Permut32::from_iter_with_ext(2, {}), P({0, 1}));
    EXPECT_EQ(Permut32::from_iter_with_ext(2, {1, 0, 5}), P({1, 0}));  // extra values ignored
    EXPECT_EQ(Permut32::from_iter_with_ext(3, {2}), P({2, 1, 0}));
    EXPECT_EQ(panic_text([] { Permut32::from_iter_with_ext(3, {1, 1}); }), "Permutation values must be unique");
}

TEST(Permut32, GenerateSwaps) {
    using S = std::vector<std::pair<uint8_t, uint8_t>>;
    auto swaps = [](Permut32 p) {
        S out;
        for (auto s : p.generate_swaps()) out.push_back(s);
        return out;
    };
    EXPECT_EQ(swaps(Permut32::identity(5)), S{});
    EXPECT_EQ(swaps(P({1, 0})), (S{{0, 1}}));
    EXPECT_EQ(swaps(P({0, 2, 1})), (S{{1, 2}}));
    EXPECT_EQ(swaps(P({1, 2, 0})), (S{{0, 2}, {1, 2}}));
    EXPECT_EQ(swaps(P({2, 0, 1})), (S{{0, 2}, {0, 1}}));
    const std::size_t sizes[] = {0, 0, 1, 3, 5, 9, 12, 16, 19};
    for (uint8_t n = 0; n <= 8; ++n) EXPECT_EQ(sorting_network(n).size(), sizes[n]);
    // Every valid permutation ends sorted, and the swaps, applied as wire exchanges, carry what is
    // on qubit k to qubit p[k].
    for (uint8_t n = 0; n <= 8; ++n) {
        for (Permut32 p : Permut32::all(n)) {
            SwapGenerator g = p.generate_swaps();
            std::vector<uint8_t> wires(n);  // wires[q] = original qubit whose content is now on q
            for (uint8_t q = 0; q < n; ++q) wires[q] = q;
            while (auto s = g.next()) std::swap(wires[s->first], wires[s->second]);
            ASSERT_TRUE(g.step().is_identity()) << p.to_string();
            for (uint8_t k = 0; k < n; ++k) ASSERT_EQ(wires[p.at(k)], k) << p.to_string();
        }
    }
}

TEST(Permut32, PostcardAndHash) {
    auto bytes = [](Permut32 p) {
        PostcardWriter w;
        p.write_postcard(w);
        return w.bytes();
    };
    EXPECT_EQ(bytes(Permut32()), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(bytes(P({0, 2, 1})), (std::vector<uint8_t>{0xD0, 0x80, 0x80, 0x18}));
    EXPECT_EQ(bytes(Permut32::identity(8)), (std::vector<uint8_t>{0x88, 0x8D, 0xEB, 0x47}));
    for (Permut32 p : {Permut32::all(8)[12345], P({0, 2, 1}), Permut32()}) {
        auto b = bytes(p);
        PostcardReader r(b);
        EXPECT_EQ(Permut32::read_postcard(r), p);
    }
    std::vector<uint8_t> too_big = {0x80, 0x80, 0x80, 0x80, 0x10};
    PostcardReader r1(too_big);
    EXPECT_THROW(Permut32::read_postcard(r1), PostcardError);
    std::vector<uint8_t> cut = {0x80};
    PostcardReader r2(cut);
    EXPECT_THROW(Permut32::read_postcard(r2), PostcardError);
    // The stable hash is that of the 4 little-endian bytes of the word.
    Permut32 p = P({0, 2, 1});
    SipHasher13 h;
    p.hash(h);
    uint8_t le[4] = {uint8_t(p.raw), uint8_t(p.raw >> 8), uint8_t(p.raw >> 16), uint8_t(p.raw >> 24)};
    EXPECT_EQ(h.finish(), siphash13(le, 4));
}
