#include "core/state/order_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "../test_support.h"

namespace tolvane {
namespace {

using namespace test_support;

std::vector<std::size_t> vec(const OrderInfo::Vec& v) { return std::vector<std::size_t>(v.begin(), v.end()); }

std::vector<Permut32> perms(const OrderInfo& o) {
    std::vector<Permut32> out;
    for (Permut32 p : o.as_perms()) out.push_back(p);
    return out;
}

TEST(OrderInfo, EqmaskTableRows) {
    const std::size_t lengths[16] = {1, 2, 2, 6, 2, 4, 6, 24, 2, 4, 4, 12, 6, 12, 24, 120};
    for (uint8_t m = 0; m < 16; ++m) {
        auto row = eqmask_perms(m);
        ASSERT_EQ(row.size(), lengths[m]) << int(m);
        EXPECT_EQ(row[0], Permut32::identity(5));
        for (Permut32 p : row)  // only exchanges tied neighbours' groups: each position stays in its group
            for (uint8_t e = 0; e < 5; ++e) {
                const uint8_t lo = std::min(e, p.at(e)), hi = std::max(e, p.at(e));
                for (uint8_t b = lo; b < hi; ++b) EXPECT_TRUE((m >> b) & 1) << int(m) << " " << p.to_string();
            }
    }
    // Row 1 (positions 0 and 1 tied) follows the order of all permutations of 5.
    EXPECT_EQ(eqmask_perms(1)[1], Permut32::from_iter({1, 0, 2, 3, 4}));
    EXPECT_EQ(panic_text([&] { eqmask_perms(16); }), "index out of bounds: the len is 16 but the index is 16");
}

TEST(OrderInfo, EmptyOrder) {
    OrderInfo o(0);
    EXPECT_TRUE(o.permut().empty());
    EXPECT_EQ(vec(o.eq_classes()), std::vector<std::size_t>{0});
    auto [p, mask] = o.as_bits();
    EXPECT_EQ(p, Permut32());
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(perms(o), std::vector<Permut32>{Permut32()});
    StateVec one = StateVec::zeros(0);
    EXPECT_EQ(get_permutation(one), Permut32());
}

TEST(OrderInfo, SymmetricStateTiesEveryQubit) {
    SeededRng rng(2);
    for (uint32_t n : {1u, 3u, 5u}) {
        StateVec s = StateVec::from_random_symmetric(rng, n);
        OrderInfo o = get_orderinfo(s);
        std::vector<std::size_t> ident(n);
        for (std::size_t i = 0; i < n; ++i) ident[i] = i;
        EXPECT_EQ(vec(o.permut()), ident);
        EXPECT_EQ(vec(o.eq_classes()), std::vector<std::size_t>{n});
        EXPECT_EQ(o.as_bits().second, (1u << (n - 1)) - 1);  // bits 0 .. n-2
    }
    StateVec s3 = StateVec::from_random_symmetric(rng, 3);
    auto all = perms(get_orderinfo(s3));
    std::vector<Permut32> row3(Permut32::all(3).begin(), Permut32::all(3).end());
    EXPECT_EQ(all, row3);
    // Six tied qubits need a tie mask beyond the table.
    StateVec s6 = StateVec::from_random_symmetric(rng, 6);
    EXPECT_EQ(panic_text([&] { get_orderinfo(s6).as_perms(); }),
              "index out of bounds: the len is 16 but the index is 31");
}

TEST(OrderInfo, RandomStateHasNoTies) {
    SeededRng rng(4);
    for (uint32_t n : {2u, 4u, 5u, 8u}) {
        StateVec s = StateVec::from_random(rng, n);
        OrderInfo o = get_orderinfo(s);
        auto [p, mask] = o.as_bits();
        EXPECT_EQ(mask, 0);
        EXPECT_EQ(o.eq_classes().size(), n);
        EXPECT_EQ(perms(o), std::vector<Permut32>{p});
        EXPECT_EQ(get_permutation(s), p);
        for (std::size_t i = 0; i + 1 < n; ++i)  // ascending keys
            EXPECT_LT(qubit_key(s.re(), s.im(), s.len(), unsigned(o.permut()[i])),
                      qubit_key(s.re(), s.im(), s.len(), unsigned(o.permut()[i + 1])));
    }
}

TEST(OrderInfo, KeysFromFixedStates) {
    // Two qubits: key(q) = (re[1<<q], im[1<<q], re[other], im[other]); key(1) < key(0).
    StateVec two(std::vector<double>{0.5, 0.5, 0.25, 0.0}, std::vector<double>{0, 0, 0, 0});
    OrderInfo o2 = get_orderinfo(two);
    EXPECT_EQ(vec(o2.permut()), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(vec(o2.eq_classes()), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(get_permutation(two), Permut32::from_iter({1, 0}));

    // Three qubits: key(0) = key(2) < key(1).
    std::vector<double> re{0.9, 0.1, 0.2, 0.3, 0.1, 0.4, 0.3, 0.0};
    StateVec three(re, std::vector<double>(8, 0.0));
    OrderInfo o3 = get_orderinfo(three);
    EXPECT_EQ(vec(o3.permut()), (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(vec(o3.eq_classes()), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(o3.as_bits().second, 0b01);
    EXPECT_EQ(perms(o3), (std::vector<Permut32>{Permut32::from_iter({0, 2, 1}), Permut32::from_iter({2, 0, 1})}));

    // Negative parts order after positive ones (grid words compared unsigned).
    StateVec neg(std::vector<double>{0.5, -0.5, 0.25, 0.0}, std::vector<double>{0, 0, 0, 0});
    EXPECT_EQ(vec(get_orderinfo(neg).permut()), (std::vector<std::size_t>{1, 0}));
}

TEST(OrderInfo, SortSplitsClassesAndKeepsTiesStable) {
    OrderInfo o(6);
    const int key[6] = {3, 1, 3, 0, 1, 3};
    o.sort_eqclass_by_key(0, [&](std::size_t q) { return key[q]; });
    EXPECT_EQ(vec(o.permut()), (std::vector<std::size_t>{3, 1, 4, 0, 2, 5}));
    EXPECT_EQ(vec(o.eq_classes()), (std::vector<std::size_t>{1, 3, 6}));
    EXPECT_EQ(o.get_eqclass_range(1), (std::pair<std::size_t, std::size_t>{1, 3}));
    EXPECT_EQ(o.as_bits().second, 0b11010);
    // Refining class 2 by a second key cuts it again, in place.
    const int key2[6] = {0, 0, 7, 0, 0, 5};
    o.sort_eqclass_by_key(2, [&](std::size_t q) { return key2[q]; });
    EXPECT_EQ(vec(o.permut()), (std::vector<std::size_t>{3, 1, 4, 0, 5, 2}));
    EXPECT_EQ(vec(o.eq_classes()), (std::vector<std::size_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(panic_text([&] { o.sort_eqclass_by_key(5, [](std::size_t) { return 0; }); }),
              "index out of bounds: the len is 5 but the index is 5");
}

TEST(OrderInfo, TiePermutationsKeepKeysAscending) {
    // Four qubits where qubits 1 and 3 tie and qubits 0 and 2 tie: 4 compatible orders.
    OrderInfo o(4);
    const int key[4] = {2, 1, 2, 1};
    o.sort_eqclass_by_key(0, [&](std::size_t q) { return key[q]; });
    auto all = perms(o);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], o.as_bits().first);
    for (Permut32 p : all) {
        EXPECT_EQ(p.len(), 4);
        for (uint8_t i = 0; i + 1 < 4; ++i) EXPECT_LE(key[p.at(i)], key[p.at(i + 1)]);
    }
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = a + 1; b < all.size(); ++b) EXPECT_NE(all[a], all[b]);
}

TEST(OrderInfo, LargeOrders) {
    // Six qubits with ties only among the first positions: valid permutations of six qubits.
    OrderInfo o(6);
    const int key[6] = {0, 0, 1, 2, 3, 4};
    o.sort_eqclass_by_key(0, [&](std::size_t q) { return key[q]; });
    auto all = perms(o);
    EXPECT_EQ(all, (std::vector<Permut32>{Permut32::identity(6), Permut32::from_iter({1, 0, 2, 3, 4, 5})}));
    // Nine qubits have no packed form.
    EXPECT_EQ(panic_text([&] { OrderInfo(9).as_bits(); }), "Permutation length must be less than or equal to 8");
}

}  // namespace
}  // namespace tolvane
