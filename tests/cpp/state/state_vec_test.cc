#include "core/state/state_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../test_support.h"
#include "core/base/siphash.h"

namespace tolvane {
namespace {

using namespace test_support;

TEST(StateVec, SizesAndZeros) {
    StateVec z0 = StateVec::zeros(0);
    EXPECT_EQ(z0.len(), 1u);
    EXPECT_EQ(z0.nqubits(), 0u);
    for (uint32_t n : {1u, 5u, 6u, 10u}) {
        StateVec z = StateVec::zeros(n);
        ASSERT_EQ(z.len(), std::size_t{1} << n);
        EXPECT_EQ(z.nqubits(), n);
        for (std::size_t i = 0; i < z.len(); ++i) {
            EXPECT_EQ(z.re()[i], 0.0);
            EXPECT_FALSE(std::signbit(z.im()[i]));
        }
        EXPECT_FALSE(z.check());
    }
}

TEST(StateVec, TooManyQubitsPanicsBeforeDrawing) {
    const char* too_large = "Number of qubits too large, resulting in overflow for state vector size.";
    EXPECT_EQ(panic_text([&] { StateVec::zeros(64); }), too_large);
    EXPECT_EQ(panic_text([&] { StateVec::zeros(1000); }), too_large);
    EXPECT_EQ(panic_text([&] { StateVec::zeros(60); }), "capacity overflow");
    EXPECT_EQ(panic_text([&] { StateVec::zeros(63); }), "capacity overflow");
    SeededRng rng(7), fresh(7);
    EXPECT_EQ(panic_text([&] { StateVec::from_random(rng, 64); }), too_large);
    EXPECT_EQ(panic_text([&] { StateVec::from_random_symmetric(rng, 64); }), too_large);
    EXPECT_EQ(rng.next_u64(), fresh.next_u64());
}

TEST(StateVec, NewChecksLengths) {
    std::vector<double> three{1, 0, 0}, two{0, 0}, none;
    EXPECT_EQ(panic_text([&] { StateVec(three, two); }),
              "assertion `left == right` failed: Real and imaginary parts must have the same length\n"
              "  left: 3\n right: 2");
    EXPECT_EQ(panic_text([&] { StateVec(none, none); }), "Length must be a power of 2");
    EXPECT_EQ(panic_text([&] { StateVec(three, three); }), "Length must be a power of 2");
    // Not normalised, kept as given.
    StateVec s(std::vector<double>{3.0, -1.5}, std::vector<double>{0.25, 2.0});
    EXPECT_EQ(s.re()[0], 3.0);
    EXPECT_EQ(s.re()[1], -1.5);
    EXPECT_EQ(s.im()[0], 0.25);
    EXPECT_EQ(s.im()[1], 2.0);
}

TEST(StateVec, AtSetBounds) {
    StateVec s = StateVec::zeros(1);
    s.set(1, Qcplx{0.0, 0.5});
    EXPECT_EQ(s.at(1).im.v, 0.5);
    EXPECT_EQ(s.at(1).re.v, 0.0);
    EXPECT_EQ(panic_text([&] { s.at(2); }), "index out of bounds: the len is 2 but the index is 2");
    EXPECT_EQ(panic_text([&] { s.set(5, Qcplx{1.0, 0.0}); }), "index out of bounds: the len is 2 but the index is 5");
}

TEST(StateVec, CopyAndMoveKeepAmplitudes) {
    SeededRng rng(3);
    for (uint32_t n : {2u, 5u, 6u, 8u}) {  // inline and heap storage
        StateVec a = StateVec::from_random(rng, n);
        StateVec b = a.clone();
        ASSERT_EQ(a, b);
        EXPECT_NE(a.re(), b.re());
        b.re()[0] = 42.0;
        EXPECT_NE(a.re()[0], 42.0);
        StateVec c = std::move(b);
        EXPECT_EQ(c.re()[0], 42.0);
        EXPECT_EQ(b.len(), c.len() > StateVec::kInlineLen ? 1u : c.len());
        StateVec d = StateVec::zeros(3);
        d = c;
        EXPECT_EQ(d, c);
        d = std::move(a);
        EXPECT_EQ(d.len(), std::size_t{1} << n);
    }
}

TEST(StateVec, AssignmentBetweenInlineAndHeapStorage) {
    // Every pair of sizes on both sides of the inline limit: the target takes the source's length and
    // amplitudes, a heap source that was moved from is the one-amplitude zero state, an inline one is
    // unchanged, and both stay usable. The sanitizer build checks that no array leaks or is freed twice.
    SeededRng rng(11);
    const StateVec zero;
    for (uint32_t from : {2u, 5u, 6u, 8u}) {
        for (uint32_t to : {2u, 5u, 6u, 8u}) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            const StateVec src = StateVec::from_random(rng, from);
            StateVec dst = StateVec::from_random(rng, to);
            dst = src;
            EXPECT_EQ(dst, src);
            EXPECT_NE(dst.re(), src.re());

            StateVec moved = src;
            StateVec target = StateVec::from_random(rng, to);
            target = std::move(moved);
            EXPECT_EQ(target, src);
            EXPECT_EQ(moved, src.len() > StateVec::kInlineLen ? zero : src);
            moved = target;  // a moved-from state takes new contents
            EXPECT_EQ(moved, src);

            StateVec a = src, b = StateVec::from_random(rng, to);
            const StateVec b0 = b;
            a.swap_amplitudes(b);
            EXPECT_EQ(a, b0);
            EXPECT_EQ(b, src);
        }
    }
    StateVec self = StateVec::from_random(rng, 7);
    const StateVec self0 = self;
    StateVec& alias = self;
    self = alias;
    self = std::move(alias);
    EXPECT_EQ(self, self0);
}

TEST(StateVec, NormalizeArgReference) {
    // Amplitude 0 is the reference: already real, unchanged.
    StateVec a(std::vector<double>{0.6, 0.0}, std::vector<double>{0.0, 0.8});
    StateVec a0 = a;
    a.normalize_arg();
    EXPECT_EQ(a, a0);
    EXPECT_EQ(a.im()[0], 0.0);
    EXPECT_FALSE(std::signbit(a.im()[0]));

    // 0.6i, 0.8 -> multiplied by -i.
    StateVec b(std::vector<double>{0.0, 0.8}, std::vector<double>{0.6, 0.0});
    b.normalize_arg();
    EXPECT_EQ(b, StateVec(std::vector<double>{0.6, 0.0}, std::vector<double>{0.0, -0.8}));

    // Negligible amplitude 0: the last amplitude becomes real positive; im[0] is still +0.0.
    StateVec c(std::vector<double>{1e-9, 0.0, 0.0, 0.0}, std::vector<double>{0.0, 0.6, 0.0, -0.8});
    c.normalize_arg();
    EXPECT_NEAR(c.re()[3], 0.8, 1e-15);
    EXPECT_EQ(Qreal(c.im()[3]), Qreal(0.0));
    EXPECT_NEAR(c.re()[1], -0.6, 1e-15);
    EXPECT_EQ(c.im()[0], 0.0);
    EXPECT_FALSE(std::signbit(c.im()[0]));

    // First and last negligible: the summed amplitude (0, 1.4) is the reference, factor -i.
    StateVec d(std::vector<double>{0.0, 0.0, 0.0, 0.0}, std::vector<double>{0.0, 0.6, 0.8, 0.0});
    d.normalize_arg();
    EXPECT_EQ(d, StateVec(std::vector<double>{0.0, 0.6, 0.8, 0.0}, std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

TEST(StateVec, NormalizeDividesBySquaredNormRoot) {
    StateVec s(std::vector<double>{3.0, 0.0}, std::vector<double>{0.0, 4.0});
    s.normalize();
    EXPECT_EQ(s.re()[0], 3.0 / 5.0);
    EXPECT_EQ(s.im()[1], 4.0 / 5.0);
    EXPECT_TRUE(s.check());
    // A phase on amplitude 0 is removed as well.
    StateVec t(std::vector<double>{0.0, 0.0}, std::vector<double>{-2.0, 0.0});
    t.normalize();
    EXPECT_EQ(t.re()[0], 1.0);
    EXPECT_EQ(t.im()[0], 0.0);
}

/// normalize written out from its definition, operation by operation: the search keys hash the results'
/// grid words, so a reordered sum, a multiplication by 1/s or another phase formula moves last bits.
void reference_normalize(std::vector<double>& re, std::vector<double>& im, bool scale) {
    const std::size_t n = re.size();
    if (scale) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum = sum + (re[i] * re[i] + im[i] * im[i]);
        const double s = std::sqrt(sum);
        for (std::size_t i = 0; i < n; ++i) re[i] = re[i] / s, im[i] = im[i] / s;
    }
    auto negligible = [](double x) { return std::fabs(x) < 5.9604644775390625e-08; };
    double zr, zi;
    if (!(negligible(re[0]) && negligible(im[0]))) {
        zr = re[0], zi = im[0];
    } else if (!(negligible(re[n - 1]) && negligible(im[n - 1]))) {
        zr = re[n - 1], zi = im[n - 1];
    } else {
        double a = 0.0, b = 0.0;
        for (double x : re) a = a + x;
        for (double y : im) b = b + y;
        const double m = std::sqrt(a * a + b * b);
        zr = a / m, zi = b / m;
    }
    const double f = zr * zr + zi * zi, r = std::sqrt(f);
    const double wr = (zr / f) * r, wi = (-zi / f) * r;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = re[i], y = im[i];
        re[i] = wr * x - wi * y;
        im[i] = wi * x + wr * y;
    }
    im[0] = 0.0;
}

TEST(StateVec, NormalizationFollowsItsFormulaBitForBit) {
    SeededRng gen(13);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (uint32_t nq : {0u, 1u, 3u, 5u, 6u}) {
        const std::size_t len = std::size_t{1} << nq;
        // Amplitude 0 as reference, then the last one (amplitude 0 negligible), then the sum (both negligible).
        for (int which = 0; which < 3; ++which) {
            if (len == 1 && which > 0) continue;
            std::vector<double> re(len), im(len);
            for (std::size_t i = 0; i < len; ++i) re[i] = d(gen) * 3.0, im[i] = d(gen) * 3.0;
            if (which >= 1) re[0] = 1e-9, im[0] = -2e-8;
            if (which == 2) re[len - 1] = -0.0, im[len - 1] = 3e-8;
            for (bool scale : {false, true}) {
                StateVec s(re, im);
                scale ? s.normalize() : s.normalize_arg();
                std::vector<double> wre = re, wim = im;
                reference_normalize(wre, wim, scale);
                EXPECT_EQ(std::memcmp(s.re(), wre.data(), len * 8), 0) << nq << " " << which << " " << scale;
                EXPECT_EQ(std::memcmp(s.im(), wim.data(), len * 8), 0) << nq << " " << which << " " << scale;
            }
        }
    }
}

TEST(StateVec, RandomDrawOrderAndNorm) {
    for (uint32_t n : {0u, 1u, 3u, 6u}) {
        SeededRng rng(9), manual(9);
        StateVec s = StateVec::from_random(rng, n);
        const std::size_t len = std::size_t{1} << n;
        std::vector<double> re(len), im(len);
        for (auto& x : re) x = manual.gen_f64();  // every real part first,
        for (auto& x : im) x = manual.gen_f64();  // then every imaginary part
        StateVec expect(re, im);
        expect.normalize();
        EXPECT_EQ(std::memcmp(s.re(), expect.re(), len * 8), 0);
        EXPECT_EQ(std::memcmp(s.im(), expect.im(), len * 8), 0);
        EXPECT_TRUE(s.check());
        EXPECT_GT(s.re()[0], 0.0);
        EXPECT_EQ(s.im()[0], 0.0);
        EXPECT_EQ(rng.next_u64(), manual.next_u64());
    }
    SeededRng rng(1);
    StateVec one = StateVec::from_random(rng, 0);
    EXPECT_EQ(one, StateVec(std::vector<double>{1.0}, std::vector<double>{0.0}));
}

TEST(StateVec, RandomSymmetricDependsOnWeightOnly) {
    for (uint32_t n : {1u, 3u, 5u, 7u}) {
        SeededRng rng(5), manual(5);
        StateVec s = StateVec::from_random_symmetric(rng, n);
        EXPECT_TRUE(s.check());
        EXPECT_GT(s.re()[0], 0.0);
        EXPECT_EQ(s.im()[0], 0.0);
        for (std::size_t i = 1; i < s.len(); ++i) {
            std::size_t rep = (std::size_t{1} << __builtin_popcountll(i)) - 1;  // same weight
            EXPECT_EQ(s.re()[i], s.re()[rep]);
            EXPECT_EQ(s.im()[i], s.im()[rep]);
        }
        // Exactly 2(n+1) draws.
        for (uint32_t k = 0; k < 2 * (n + 1); ++k) manual.next_u64();
        EXPECT_EQ(rng.next_u64(), manual.next_u64());
    }
}

TEST(StateVec, OsRandomDrawsAFreshNormalisedStateEachCall) {
    struct Case {
        const char* name;
        StateVec (*draw)(uint32_t);
        bool weight_only;  // amplitudes of equal Hamming weight share their draw
    };
    const Case cases[] = {{"from_os_random", StateVec::from_os_random, false},
                          {"from_os_random_symmetric", StateVec::from_os_random_symmetric, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t n : {1u, 3u, 6u}) {
            const StateVec a = c.draw(n), b = c.draw(n);
            ASSERT_EQ(a.nqubits(), n);
            EXPECT_TRUE(a.check());
            EXPECT_GT(a.re()[0], 0.0);  // phase canonicalised
            EXPECT_EQ(a.im()[0], 0.0);
            EXPECT_NE(a, b);  // each call seeds a generator of its own
            // Amplitudes 1 and 2 (weight 1) are equal exactly for the symmetric draw.
            if (n >= 2) {
                EXPECT_EQ(a.re()[1] == a.re()[2] && a.im()[1] == a.im()[2], c.weight_only);
            }
        }
        EXPECT_EQ(c.draw(0), StateVec(std::vector<double>{1.0}, std::vector<double>{0.0}));
        EXPECT_EQ(panic_text([&] { c.draw(64); }),
                  "Number of qubits too large, resulting in overflow for state vector size.");
    }
}

TEST(StateVec, GridEqualityAndHash) {
    StateVec a(std::vector<double>{0.1, -0.0}, std::vector<double>{0.0, 0.5});
    StateVec b(std::vector<double>{0.1 + std::ldexp(1.0, -30), 0.0}, std::vector<double>{-0.0, 0.5});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash_value(), b.hash_value());
    StateVec c(std::vector<double>{0.1 + std::ldexp(1.0, -23), 0.0}, std::vector<double>{0.0, 0.5});
    EXPECT_NE(a, c);
    EXPECT_NE(a.hash_value(), c.hash_value());
    // Different lengths are never equal.
    EXPECT_NE(StateVec::zeros(1), StateVec::zeros(2));
}

TEST(StateVec, HashFeedsLengthsAndGridWords) {
    StateVec s(std::vector<double>{0.5, -0.25}, std::vector<double>{1.0, -1e-9});
    // Built independently: len, re words, len, im words, all 8 bytes little-endian.
    std::vector<uint8_t> bytes;
    auto put = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(2);
    put(uint64_t{1} << 23);
    put(static_cast<uint64_t>(int64_t{-(1 << 22)}));
    put(2);
    put(uint64_t{1} << 24);
    put(0);
    EXPECT_EQ(s.hash_value(), siphash13(bytes.data(), bytes.size()));
    SipHasher13 h;
    s.hash(h);
    EXPECT_EQ(h.finish(), s.hash_value());
}

TEST(StateVec, Order) {
    auto one = [](double r0, double r1, double i0, double i1) {
        return StateVec(std::vector<double>{r0, r1}, std::vector<double>{i0, i1});
    };
    EXPECT_LT(one(0.1, 0.9, 0, 0), one(0.2, 0.0, 0, 0));   // first differing real part decides
    EXPECT_LT(one(0.5, 0.5, 0, 0), one(-0.5, 0.5, 0, 0));  // negative parts order after non-negative
    EXPECT_LT(one(0.5, 0.5, 0.9, 0), one(0.5, 0.5, -0.1, 0));
    EXPECT_LT(one(0.5, 0.5, 0.1, 0.9), one(0.5, 0.5, 0.2, 0.0));  // re tie, im decides
    EXPECT_EQ(one(0.5, 0.5, 0.1, 0.2) <=> one(0.5, 0.5, 0.1, 0.2), std::strong_ordering::equal);
    // A prefix orders first.
    StateVec shorter(std::vector<double>{0.5, 0.5}, std::vector<double>{0, 0});
    StateVec longer(std::vector<double>{0.5, 0.5, 0, 0}, std::vector<double>{0, 0, 0, 0});
    EXPECT_LT(shorter, longer);
    // Otherwise the first differing element decides, whatever the lengths.
    EXPECT_LT(StateVec(std::vector<double>{0.1, 0.5}, std::vector<double>{0, 0}), longer);
    EXPECT_GT(StateVec(std::vector<double>{0.9, 0.5}, std::vector<double>{0, 0}), longer);
}

TEST(StateVec, LooseEq) {
    StateVec a(std::vector<double>{0.5, 0.25}, std::vector<double>{-0.125, 0.0});
    StateVec b(std::vector<double>{0.5 + 1e-4, 0.25}, std::vector<double>{-0.125 - 1e-4, 0.001});
    EXPECT_TRUE(a.loose_eq(b));
    StateVec c(std::vector<double>{0.5 - 1e-6, 0.25}, std::vector<double>{-0.125, 0.0});  // crosses 128/256
    EXPECT_FALSE(a.loose_eq(c));
    StateVec d(std::vector<double>{0.5, 0.25}, std::vector<double>{-0.125, 0.004});  // im differs
    EXPECT_FALSE(a.loose_eq(d));
}

TEST(StateVec, Display) {
    struct Case {
        double re, im;
        const char* text;
    };
    const Case cases[] = {
        {0.70710678, 0.0, "0.7071"},   {0.0, -0.5, "-0.5000j"},  {0.5, -0.25, "0.5000-0.2500j"},
        {0.5, 0.25, "0.5000+0.2500j"}, {-1e-9, 1e-9, "-0.0000"}, {0.0, 0.0, "0.0000"},
        {1e-9, 0.5, "0.5000j"},        {0.5, 5e-8, "0.5000"},    {0.5, 6e-8, "0.5000+0.0000j"},
    };
    for (const Case& c : cases) {
        StateVec s(std::vector<double>{c.re}, std::vector<double>{c.im});
        EXPECT_EQ(s.to_string(), std::string("[") + c.text + "]");
    }
    StateVec s(std::vector<double>{0.7071067811865476, -0.7071067811865476}, std::vector<double>{0.0, 0.0});
    EXPECT_EQ(s.to_string(), "[0.7071, -0.7071]");
    StateVec t(std::vector<double>{0.0, 0.0}, std::vector<double>{0.0, 0.5});
    EXPECT_EQ(t.to_string(), "[0.0000, 0.5000j]");
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

TEST(StateVec, GridWordMatchesQreal) {
    std::vector<double> xs = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              std::nan(""),
                              INFINITY,
                              -INFINITY,
                              1e300,
                              -1e300,
                              std::ldexp(1.0, 38),
                              -std::ldexp(1.0, 38),
                              std::ldexp(1.0, 39),
                              std::ldexp(1.0, -80),
                              5.9604644775390625e-08,
                              2.98023223876953125e-08,
                              -2.98023223876953125e-08};
    for (int k = -30; k <= 30; ++k)  // exact halves of the grid step, and their neighbours
        for (double h : {0.5, 1.5, 2.5, 12345.5}) {
            const double x = std::ldexp(h * (k < 0 ? -1 : 1), -24) * (1 + std::abs(k));
            xs.push_back(x);
            xs.push_back(std::nextafter(x, 0.0));
            xs.push_back(std::nextafter(x, 1e9));
        }
    SeededRng rng(8);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t u = rng.next_u64();
        double x;
        std::memcpy(&x, &u, 8);
        xs.push_back(x);
        xs.push_back(rng.gen_f64() * 2 - 1);
    }
    for (double x : xs) EXPECT_EQ(grid_word(x), static_cast<uint64_t>(saturating_i64(std::round(x * 16777216.0)))) << x;
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

TEST(StateVec, DegenerateNormalisationGivesNaNNotACrash) {
    // A zero vector has no norm and a zero summed amplitude has no phase: the parts become NaN,
    // im[0] is still set to +0.0, and the value stays usable (hashable, printable).
    StateVec z = StateVec::zeros(2);
    z.normalize();
    EXPECT_TRUE(std::isnan(z.re()[0]));
    EXPECT_TRUE(std::isnan(z.im()[3]));
    EXPECT_EQ(z.im()[0], 0.0);
    EXPECT_FALSE(z.check());
    EXPECT_EQ(z.hash_value(), z.clone().hash_value());
    StateVec cancel(std::vector<double>{0.0, 0.5, -0.5, 0.0}, std::vector<double>{0.0, 0.0, 0.0, 0.0});
    cancel.normalize_arg();
    EXPECT_TRUE(std::isnan(cancel.re()[1]));
    EXPECT_EQ(cancel.im()[0], 0.0);
}

}  // namespace
}  // namespace tolvane
