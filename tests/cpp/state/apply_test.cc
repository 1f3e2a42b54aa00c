#include "core/state/apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <complex>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "../circ/circ_test_support.h"
#include "../test_support.h"
#include "core/state/scratch.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts heap allocations while `g_counting` is set, to show that small states never allocate.
static std::atomic<bool> g_counting{false};
static std::atomic<long> g_allocs{0};
void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tolvane {
namespace {

using circ_test::gate_table_len;
using namespace test_support;

using cplx = std::complex<double>;

StateVec random_state(SeededRng& gen, uint32_t n) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> re(std::size_t{1} << n), im(std::size_t{1} << n);
    for (auto& x : re) x = d(gen);
    for (auto& x : im) x = d(gen);
    return StateVec(re, im);
}

/// Plain reference: out[i] = sum over j equal to i outside the qubits of M[row(i)][row(j)] * x[j],
/// where qubit qs[k] is bit K-1-k of the row index.
std::vector<cplx> reference(const StateVec& s, const std::vector<uint8_t>& qs, const std::vector<cplx>& rowmajor) {
    const std::size_t k = qs.size(), d = std::size_t{1} << k;
    std::size_t mask = 0;
    for (uint8_t q : qs) mask |= std::size_t{1} << q;
    auto row = [&](std::size_t i) {
        std::size_t r = 0;
        for (std::size_t a = 0; a < k; ++a)
            if ((i >> qs[a]) & 1) r |= std::size_t{1} << (k - 1 - a);
        return r;
    };
    std::vector<cplx> out(s.len());
    for (std::size_t i = 0; i < s.len(); ++i) {
        cplx acc = 0;
        for (std::size_t j = 0; j < s.len(); ++j)
            if ((i & ~mask) == (j & ~mask)) acc += rowmajor[row(i) * d + row(j)] * cplx(s.re()[j], s.im()[j]);
        out[i] = acc;
    }
    return out;
}

void expect_close(const StateVec& s, const std::vector<cplx>& want, double tol, const std::string& what) {
    ASSERT_EQ(s.len(), want.size());
    for (std::size_t i = 0; i < s.len(); ++i) {
        EXPECT_NEAR(s.re()[i], want[i].real(), tol) << what << " index " << i;
        EXPECT_NEAR(s.im()[i], want[i].imag(), tol) << what << " index " << i;
    }
}

std::vector<cplx> table_matrix(Gate16 g) {
    const GateMatrix* m = g.matrix_ptr();
    std::vector<cplx> out(m->rows() * m->cols());
    for (std::size_t r = 0; r < m->rows(); ++r)
        for (std::size_t c = 0; c < m->cols(); ++c) out[r * m->cols() + c] = cplx(m->at(r, c).re.v, m->at(r, c).im.v);
    return out;
}

/// Every ordered choice of k distinct qubits out of n.
std::vector<std::vector<uint8_t>> placements(unsigned n, unsigned k) {
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> cur;
    auto rec = [&](auto& self) -> void {
        if (cur.size() == k) {
            out.push_back(cur);
            return;
        }
        for (uint8_t q = 0; q < n; ++q)
            if (std::find(cur.begin(), cur.end(), q) == cur.end()) {
                cur.push_back(q);
                self(self);
                cur.pop_back();
            }
    };
    rec(rec);
    return out;
}

TEST(Apply, EveryBuiltinGateMatchesMatrixProduct) {
    SeededRng gen(11);
    for (uint16_t id = 0; id < gates::kBuiltinCount; ++id) {
        const Gate16 g{id};
        const auto m = table_matrix(g);
        for (unsigned n : {3u, 4u}) {
            for (const auto& qs : placements(n, static_cast<unsigned>(g.nqargs()))) {
                StateVec s = random_state(gen, n);
                const auto want = reference(s, qs, m);
                apply(s, qs, g);
                expect_close(s, want, 1e-12, g.to_string());
            }
        }
    }
}

TEST(Apply, KernelArithmeticIsExact) {
    // h on |0>: both amplitudes are the constant itself.
    StateVec s(std::vector<double>{1.0, 0.0}, std::vector<double>{0.0, 0.0});
    const uint8_t q0[] = {0};
    apply(s, q0, gates::H);
    EXPECT_EQ(s.re()[0], 0.7071067811865476);
    EXPECT_EQ(s.re()[1], 0.7071067811865476);

    SeededRng gen(5);
    for (uint8_t q = 0; q < 3; ++q) {
        const uint8_t qs[] = {q};
        StateVec start = random_state(gen, 3);
        StateVec a = start;
        apply(a, qs, gates::H);
        apply(a, qs, gates::H);
        EXPECT_EQ(a, start);
        StateVec b = start;
        for (int i = 0; i < 8; ++i) apply(b, qs, gates::T);
        EXPECT_EQ(b, start);
        StateVec c = start, d = start;
        apply(c, qs, gates::S);
        apply(d, qs, gates::T);
        apply(d, qs, gates::T);
        EXPECT_EQ(c, d);
        StateVec e = start;
        apply(e, qs, gates::S);
        apply(e, qs, gates::SDG);
        apply(e, qs, gates::TDG);
        apply(e, qs, gates::T);
        EXPECT_EQ(e, start);
        // The kernels touch only the amplitudes with the qubit set, bit-exactly as written.
        StateVec t = start;
        apply(t, qs, gates::T);
        for (std::size_t i = 0; i < 8; ++i) {
            if ((i >> q) & 1) {
                const double f = start.re()[i] * kFracSqrt2, g = start.im()[i] * kFracSqrt2;
                EXPECT_EQ(t.re()[i], f - g);
                EXPECT_EQ(t.im()[i], f + g);
            } else {
                EXPECT_EQ(t.re()[i], start.re()[i]);
                EXPECT_EQ(t.im()[i], start.im()[i]);
            }
        }
    }
}

/// Bitwise equality of two doubles (tells -0.0 from 0.0 and compares NaNs by payload).
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

void expect_same_bits(const StateVec& got, const std::vector<double>& re, const std::vector<double>& im,
                      const std::string& what) {
    for (std::size_t i = 0; i < got.len(); ++i) {
        EXPECT_TRUE(same_bits(got.re()[i], re[i])) << what << " re[" << i << "] " << got.re()[i] << " vs " << re[i];
        EXPECT_TRUE(same_bits(got.im()[i], im[i])) << what << " im[" << i << "] " << got.im()[i] << " vs " << im[i];
    }
}

TEST(Apply, EveryKernelFollowsItsFormulaBitForBit) {
    // Search keys hash grid words of these results, so each kernel must do exactly the written operations:
    // (x_t + x_u)·r for h (not x_t·r + x_u·r), x·0 − y for s, and so on. Zeros of both signs are included.
    using Pair = std::pair<double, double>;
    struct Kernel {
        Gate16 gate;
        // New (t, u) amplitudes from the old ones.
        std::pair<Pair, Pair> (*formula)(Pair t, Pair u);
    };
    const Kernel kernels[] = {
        {gates::H,
         [](Pair t, Pair u) {
             const double r = 0.7071067811865476;
             return std::pair<Pair, Pair>{{(t.first + u.first) * r, (t.second + u.second) * r},
                                          {(t.first - u.first) * r, (t.second - u.second) * r}};
         }},
        {gates::X,
         [](Pair t, Pair u) {
             return std::pair<Pair, Pair>{u, t};
         }},
        {gates::Z,
         [](Pair t, Pair u) {
             return std::pair<Pair, Pair>{t, {-u.first, -u.second}};
         }},
        {gates::S,
         [](Pair t, Pair u) {
             return std::pair<Pair, Pair>{t, {u.first * 0.0 - u.second, u.first + u.second * 0.0}};
         }},
        {gates::SDG,
         [](Pair t, Pair u) {
             return std::pair<Pair, Pair>{t, {u.second + u.first * -0.0, u.second * -0.0 - u.first}};
         }},
        {gates::T,
         [](Pair t, Pair u) {
             const double f = u.first * 0.7071067811865476, g = u.second * 0.7071067811865476;
             return std::pair<Pair, Pair>{t, {f - g, f + g}};
         }},
        {gates::TDG,
         [](Pair t, Pair u) {
             const double f = u.first * 0.7071067811865476, g = u.second * 0.7071067811865476;
             return std::pair<Pair, Pair>{t, {f + g, g - f}};
         }},
    };
    SeededRng gen(41);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (const Kernel& k : kernels) {
        for (uint8_t q = 0; q < 3; ++q) {
            std::vector<double> re(8), im(8);
            for (std::size_t i = 0; i < 8; ++i) {
                re[i] = d(gen);
                im[i] = d(gen);
            }
            re[1] = 0.0, im[2] = -0.0, re[5] = -0.0, im[5] = 0.0;
            StateVec s(re, im);
            std::vector<double> wre = re, wim = im;
            for (std::size_t t = 0; t < 8; ++t) {
                if ((t >> q) & 1) continue;
                const std::size_t u = t | (std::size_t{1} << q);
                auto [nt, nu] = k.formula({re[t], im[t]}, {re[u], im[u]});
                wre[t] = nt.first, wim[t] = nt.second, wre[u] = nu.first, wim[u] = nu.second;
            }
            const uint8_t qs[] = {q};
            apply(s, qs, k.gate);
            expect_same_bits(s, wre, wim, k.gate.to_string());
        }
    }
}

TEST(Apply, MultiplyAccumulatesRowsInColumnOrderBitForBit) {
    // y_m = M[m][0]·x_0 + M[m][1]·x_1 + ..., left to right from the first product, each complex product as
    // (a.re·b.re − a.im·b.im, a.im·b.re + a.re·b.im); a different order or a fused multiply-add moves last bits.
    SeededRng gen(43);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (unsigned k = 1; k <= 3; ++k) {
        const std::size_t dim = std::size_t{1} << k;
        for (const auto& qs : placements(4, k)) {
            std::vector<Qcplx> m(dim * dim);  // column-major
            for (auto& e : m) e = Qcplx{d(gen), d(gen)};
            StateVec s = random_state(gen, 4);
            std::vector<double> wre(s.re(), s.re() + 16), wim(s.im(), s.im() + 16);
            for (std::size_t base = 0; base < 16; ++base) {
                bool clear = true;
                for (uint8_t q : qs) clear = clear && !((base >> q) & 1);
                if (!clear) continue;
                auto member = [&](std::size_t j) {
                    std::size_t idx = base;
                    for (std::size_t a = 0; a < k; ++a)
                        if ((j >> (k - 1 - a)) & 1) idx |= std::size_t{1} << qs[a];
                    return idx;
                };
                for (std::size_t row = 0; row < dim; ++row) {
                    double yr = 0, yi = 0;
                    for (std::size_t j = 0; j < dim; ++j) {
                        const Qcplx a = m[j * dim + row];
                        const double br = s.re()[member(j)], bi = s.im()[member(j)];
                        const double pr = a.re.v * br - a.im.v * bi, pi = a.im.v * br + a.re.v * bi;
                        if (j == 0) {
                            yr = pr, yi = pi;
                        } else {
                            yr = yr + pr, yi = yi + pi;
                        }
                    }
                    wre[member(row)] = yr, wim[member(row)] = yi;
                }
            }
            multiply(s.span(), qs, m.data(), dim, dim);
            expect_same_bits(s, wre, wim, "multiply k=" + std::to_string(k));
        }
    }
}

TEST(Apply, KernelsAgreeWithGeneralPath) {
    SeededRng gen(17);
    const Gate16 kernels[] = {gates::H, gates::X,   gates::Z,    gates::T, gates::TDG,
                              gates::S, gates::SDG, gates::SWAP, gates::CX};
    for (Gate16 g : kernels) {
        ASSERT_NE(gate_kernel(g), nullptr);
        const GateMatrix* m = g.matrix_ptr();
        for (const auto& qs : placements(4, static_cast<unsigned>(g.nqargs()))) {
            StateVec a = random_state(gen, 4), b = a;
            apply(a, qs, g);
            multiply(b.span(), qs, m->data(), m->rows(), m->cols());
            for (std::size_t i = 0; i < a.len(); ++i) {
                EXPECT_NEAR(a.re()[i], b.re()[i], 4e-16) << g.to_string();
                EXPECT_NEAR(a.im()[i], b.im()[i], 4e-16) << g.to_string();
            }
        }
    }
    EXPECT_EQ(gate_kernel(Gate16{4}), nullptr);   // y
    EXPECT_EQ(gate_kernel(Gate16{10}), nullptr);  // cz
}

TEST(Apply, TwoQubitKernelsExchangeTheRightAmplitudes) {
    std::vector<double> idx(8), zero(8, 0.0);
    for (std::size_t i = 0; i < 8; ++i) idx[i] = static_cast<double>(i);
    StateVec s(idx, zero);
    const uint8_t q20[] = {2, 0};
    apply(s, q20, gates::CX);  // control 2, target 0
    EXPECT_EQ(std::vector<double>(s.re(), s.re() + 8), (std::vector<double>{0, 1, 2, 3, 5, 4, 7, 6}));
    StateVec t(idx, zero);
    const uint8_t q02[] = {0, 2};
    apply(t, q02, gates::SWAP);
    EXPECT_EQ(std::vector<double>(t.re(), t.re() + 8), (std::vector<double>{0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(Apply, FirstQubitIsMostSignificantRowBit) {
    // Column 0 of M lands on member m: index 1 (only qubit 0) takes row 1, index 4 (only qubit 2) row 2.
    std::vector<Qcplx> m(16);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[static_cast<std::size_t>(c * 4 + r)] = Qcplx{double(10 * r + c + 1), double(r - c)};
    StateVec s(std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}, std::vector<double>(8, 0.0));
    const uint8_t q20[] = {2, 0};
    multiply(s.span(), q20, m.data(), 4, 4);
    EXPECT_EQ(s.re()[0], 1.0);
    EXPECT_EQ(s.re()[1], 11.0);
    EXPECT_EQ(s.re()[4], 21.0);
    EXPECT_EQ(s.re()[5], 31.0);
    EXPECT_EQ(s.im()[4], 2.0);
}

TEST(Apply, ThreeQubitMultiplyMatchesReference) {
    SeededRng gen(23);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (unsigned n : {3u, 4u, 5u}) {
        for (const auto& qs : placements(n, 3)) {
            std::vector<Qcplx> m(64);
            std::vector<cplx> rowmajor(64);
            for (std::size_t c = 0; c < 8; ++c)
                for (std::size_t r = 0; r < 8; ++r) {
                    m[c * 8 + r] = Qcplx{d(gen), d(gen)};
                    rowmajor[r * 8 + c] = cplx(m[c * 8 + r].re.v, m[c * 8 + r].im.v);
                }
            StateVec s = random_state(gen, n);
            const auto want = reference(s, qs, rowmajor);
            multiply(s.span(), qs, m.data(), 8, 8);
            expect_close(s, want, 1e-12, "multiply3");
        }
    }
}

TEST(Apply, FailuresLeaveTheStateUnchanged) {
    SeededRng gen(29);
    const StateVec start = random_state(gen, 2);
    StateVec s = start;
    const uint8_t q3[] = {3}, q01[] = {0, 1}, q0[] = {0}, q05[] = {0, 5}, q11[] = {1, 1};
    EXPECT_EQ(panic_text([&] { apply(s, q3, gates::H); }), "index out of bounds: the len is 4 but the index is 8");
    EXPECT_EQ(panic_text([&] { apply(s, q3, Gate16{4}); }), "index out of bounds: the len is 4 but the index is 8");
    EXPECT_EQ(panic_text([&] { apply(s, q05, gates::CX); }), "index out of bounds: the len is 4 but the index is 32");
    EXPECT_EQ(panic_text([&] { apply(s, q05, Gate16{10}); }), "index out of bounds: the len is 4 but the index is 32");
    EXPECT_EQ(panic_text([&] { apply(s, q01, gates::H); }),
              "called `Result::unwrap()` on an `Err` value: TryFromSliceError(())");
    EXPECT_EQ(panic_text([&] { apply(s, q0, gates::SWAP); }),
              "called `Result::unwrap()` on an `Err` value: TryFromSliceError(())");
    EXPECT_EQ(panic_text([&] { apply(s, {}, Gate16{4}); }), "Unsupported number of qubits: 0");
    EXPECT_EQ(panic_text([&] { apply(s, q0, Gate16{10}); }),
              "assertion failed: matrix.nrows() == 2 && matrix.ncols() == 2");
    EXPECT_EQ(panic_text([&] { apply(s, q01, Gate16{4}); }),
              "assertion failed: matrix.nrows() == 4 && matrix.ncols() == 4");
    EXPECT_EQ(panic_text([&] { apply(s, q01, Gate16{60000}); }),
              "index out of bounds: the len is " + std::to_string(gate_table_len()) + " but the index is 60000");
    EXPECT_NE(panic_text([&] { apply(s, q11, gates::CX); }), "<no panic>");
    EXPECT_EQ(s, start);
    const uint8_t q0123[] = {0, 1, 2, 3};
    std::vector<Qcplx> big(256);
    EXPECT_EQ(panic_text([&] { multiply(s.span(), q0123, big.data(), 16, 16); }), "Unsupported number of qubits: 4");
    const uint8_t q012[] = {0, 1, 2};
    EXPECT_EQ(panic_text([&] { multiply(s.span(), q012, big.data(), 4, 4); }),
              "assertion failed: matrix.nrows() == 8 && matrix.ncols() == 8");
    // A state of no qubits has no qubit 0.
    StateVec one = StateVec::zeros(0);
    EXPECT_EQ(panic_text([&] { apply(one, q0, gates::H); }), "index out of bounds: the len is 1 but the index is 1");
    EXPECT_EQ(panic_text([&] { apply(s, std::vector<uint8_t>{64}, gates::H); }),
              "Qubit 64 is out of range for a state of 2 qubits");
}

TEST(Apply, SmallStatesDoNotAllocate) {
    SeededRng gen(31);
    StateVec s = random_state(gen, 5);
    reserve_state_vec_cache(5);
    const uint8_t q1[] = {3}, q2[] = {4, 1}, q3[] = {0, 2, 4};
    const Gate16 cz{10}, y{4};
    std::vector<Qcplx> m8(64, Qcplx{0.125, 0.0});
    const Permut32 p = Permut32::from_iter({4, 0, 3, 1, 2});
    apply(s, q2, cz);  // first use builds the kernel map and gate table outside the window
    g_allocs = 0;
    g_counting = true;
    for (int i = 0; i < 10; ++i) {
        apply(s, q1, gates::H);
        apply(s, q1, gates::T);
        apply(s, q2, gates::CX);
        apply(s, q2, cz);
        apply(s, q1, y);
        multiply(s.span(), q3, m8.data(), 8, 8);
        apply_permutation(s, p);
        s.normalize();
        (void)s.hash_value();
        StateVec copy = s;
        (void)copy;
    }
    g_counting = false;
    EXPECT_EQ(g_allocs.load(), 0);
}

TEST(Apply, InsertBit) {
    EXPECT_EQ(insert_bit(0b1011, 0), 0b10110u);
    EXPECT_EQ(insert_bit(0b1011, 2), 0b10011u);
    EXPECT_EQ(insert_bit(0b1011, 4), 0b1011u);
    EXPECT_EQ(insert_bit(insert_bit(0b11, 1), 3), 0b0101u);  // group 3 of qubits (1, 3)
    EXPECT_EQ(insert_bit(insert_bit(0b111, 1), 3), 0b10101u);
}

}  // namespace
}  // namespace tolvane
