#include "core/state/apply.h"

#include <fmt/format.h>

#include <array>
#include <string>

namespace tolvane {

namespace {

[[noreturn]] void panic_qarg_count() {
    throw Panic("called `Result::unwrap()` on an `Err` value: TryFromSliceError(())");
}

/// The exact refusal for qubits outside the state or listed twice: the reported index is the first member
/// of the first group that lies beyond the length (members in matrix-row order).
[[noreturn]] __attribute__((cold, noinline)) void refuse_qubits(AmpSpan s, Qargs qargs) {
    const std::size_t k = qargs.size();
    for (std::size_t a = 0; a < k; ++a) {
        if (qargs[a] >= 64)
            throw Panic(fmt::format("Qubit {} is out of range for a state of {} qubits", qargs[a], s.nqubits()));
        for (std::size_t b = a + 1; b < k; ++b)
            if (qargs[a] == qargs[b])
                throw Panic(fmt::format("Qubit {} is listed twice in one gate application", qargs[a]));
    }
    const std::size_t members = std::size_t{1} << k;
    for (std::size_t m = 0; m < members; ++m) {
        uint64_t idx = 0;
        for (std::size_t j = 0; j < k; ++j)
            if ((m >> (k - 1 - j)) & 1) idx |= uint64_t{1} << qargs[j];
        if (idx >= s.len) panic_index(s.len, idx);
    }
    throw Panic("invalid qubit arguments");  // unreachable: the fast check only fails for the cases above
}

/// Refuses qubits outside the state (or repeated) before any amplitude is touched.
inline void check_qubits(AmpSpan s, Qargs qargs) {
    const unsigned n = s.nqubits();
    uint64_t seen = 0;
    for (uint8_t q : qargs) {
        const uint64_t bit = uint64_t{1} << (q & 63);
        if (q >= n || (seen & bit)) refuse_qubits(s, qargs);
        seen |= bit;
    }
}

inline unsigned one_qubit(AmpSpan s, Qargs qargs) {
    if (qargs.size() != 1) panic_qarg_count();
    check_qubits(s, qargs);
    return qargs[0];
}

/// Calls op(x_t, y_t, x_u, y_u) on every amplitude pair (t with bit q clear, u = t | 1 << q), in increasing t.
/// The four runs of one block never overlap, which lets the compiler vectorise the inner loop; each element
/// still gets exactly the operations written in `op`.
template <class Op>
inline void pair_loop(AmpSpan s, unsigned q, Op op) {
    const std::size_t step = std::size_t{1} << q;
    for (std::size_t hi = 0; hi < s.len; hi += 2 * step) {
        double* __restrict rt = s.re + hi;
        double* __restrict it = s.im + hi;
        double* __restrict ru = s.re + hi + step;
        double* __restrict iu = s.im + hi + step;
        for (std::size_t k = 0; k < step; ++k) op(rt[k], it[k], ru[k], iu[k]);
    }
}

/// Calls op(x_u, y_u) on every amplitude with bit q set.
template <class Op>
inline void upper_loop(AmpSpan s, unsigned q, Op op) {
    const std::size_t step = std::size_t{1} << q;
    for (std::size_t hi = step; hi < s.len; hi += 2 * step) {
        double* __restrict ru = s.re + hi;
        double* __restrict iu = s.im + hi;
        for (std::size_t k = 0; k < step; ++k) op(ru[k], iu[k]);
    }
}

}  // namespace

void perform_h_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    pair_loop(s, q, [](double& xt, double& yt, double& xu, double& yu) {
        const double r = kFracSqrt2;
        const double a = xt, b = yt, c = xu, d = yu;
        xt = (a + c) * r;
        yt = (b + d) * r;
        xu = (a - c) * r;
        yu = (b - d) * r;
    });
}

void perform_x_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    pair_loop(s, q, [](double& xt, double& yt, double& xu, double& yu) {
        std::swap(xt, xu);
        std::swap(yt, yu);
    });
}

void perform_z_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    upper_loop(s, q, [](double& x, double& y) {
        x = -x;
        y = -y;
    });
}

void perform_s_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    upper_loop(s, q, [](double& x, double& y) {
        const double a = x, b = y;
        x = a * 0.0 - b;
        y = a + b * 0.0;
    });
}

void perform_sdg_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    upper_loop(s, q, [](double& x, double& y) {
        const double a = x, b = y;
        x = b + a * -0.0;
        y = b * -0.0 - a;
    });
}

void perform_t_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    upper_loop(s, q, [](double& x, double& y) {
        const double f = x * kFracSqrt2, g = y * kFracSqrt2;
        x = f - g;
        y = f + g;
    });
}

void perform_tdg_gate(AmpSpan s, Qargs qargs) {
    const unsigned q = one_qubit(s, qargs);
    upper_loop(s, q, [](double& x, double& y) {
        const double f = x * kFracSqrt2, g = y * kFracSqrt2;
        x = f + g;
        y = g - f;
    });
}

namespace {

/// Calls f(b) for every base index (both bits clear) of a two-qubit group, in increasing order.
template <class F>
inline void for_each_quad(std::size_t len, unsigned q0, unsigned q1, F&& f) {
    const unsigned lo = q0 < q1 ? q0 : q1;
    const unsigned hi = q0 < q1 ? q1 : q0;
    const std::size_t groups = len >> 2;
    for (std::size_t c = 0; c < groups; ++c) f(insert_bit(insert_bit(c, lo), hi));
}

inline void two_qubits(AmpSpan s, Qargs qargs) {
    if (qargs.size() != 2) panic_qarg_count();
    check_qubits(s, qargs);
}

}  // namespace

void perform_swap_gate(AmpSpan s, Qargs qargs) {
    two_qubits(s, qargs);
    const std::size_t m0 = std::size_t{1} << qargs[0], m1 = std::size_t{1} << qargs[1];
    double* re = s.re;
    double* im = s.im;
    for_each_quad(s.len, qargs[0], qargs[1], [&](std::size_t b) {
        std::swap(re[b | m1], re[b | m0]);
        std::swap(im[b | m1], im[b | m0]);
    });
}

void perform_cx_gate(AmpSpan s, Qargs qargs) {
    two_qubits(s, qargs);
    const std::size_t mc = std::size_t{1} << qargs[0], mt = std::size_t{1} << qargs[1];
    double* re = s.re;
    double* im = s.im;
    for_each_quad(s.len, qargs[0], qargs[1], [&](std::size_t b) {
        std::swap(re[b | mc], re[b | mc | mt]);
        std::swap(im[b | mc], im[b | mc | mt]);
    });
}

namespace {

template <unsigned K>
void multiply_k(AmpSpan s, Qargs qargs, const Qcplx* m) {
    constexpr std::size_t D = std::size_t{1} << K;
    // Entries row-major in two flat arrays, read once before the loop.
    double mre[D * D], mim[D * D];
    for (std::size_t r = 0; r < D; ++r)
        for (std::size_t c = 0; c < D; ++c) {
            mre[r * D + c] = m[c * D + r].re.v;
            mim[r * D + c] = m[c * D + r].im.v;
        }
    std::size_t off[D];
    for (std::size_t j = 0; j < D; ++j) {
        std::size_t o = 0;
        for (unsigned k = 0; k < K; ++k)
            if ((j >> (K - 1 - k)) & 1) o |= std::size_t{1} << qargs[k];
        off[j] = o;
    }
    unsigned sorted[K];
    for (unsigned k = 0; k < K; ++k) sorted[k] = qargs[k];
    for (unsigned a = 1; a < K; ++a)
        for (unsigned b = a; b > 0 && sorted[b] < sorted[b - 1]; --b) std::swap(sorted[b], sorted[b - 1]);

    double* re = s.re;
    double* im = s.im;
    const std::size_t groups = s.len >> K;
    for (std::size_t c = 0; c < groups; ++c) {
        uint64_t base = c;
        for (unsigned k = 0; k < K; ++k) base = insert_bit(base, sorted[k]);
        double xr[D], xi[D];
        for (std::size_t j = 0; j < D; ++j) {
            xr[j] = re[base | off[j]];
            xi[j] = im[base | off[j]];
        }
        for (std::size_t row = 0; row < D; ++row) {
            const double* ar = mre + row * D;
            const double* ai = mim + row * D;
            double yr = ar[0] * xr[0] - ai[0] * xi[0];
            double yi = ai[0] * xr[0] + ar[0] * xi[0];
            for (std::size_t j = 1; j < D; ++j) {
                const double pr = ar[j] * xr[j] - ai[j] * xi[j];
                const double pi = ai[j] * xr[j] + ar[j] * xi[j];
                yr = yr + pr;
                yi = yi + pi;
            }
            re[base | off[row]] = yr;
            im[base | off[row]] = yi;
        }
    }
}

[[noreturn]] void panic_matrix_shape(std::size_t d) {
    throw Panic(fmt::format("assertion failed: matrix.nrows() == {0} && matrix.ncols() == {0}", d));
}

}  // namespace

void multiply(AmpSpan s, Qargs qargs, const Qcplx* matrix, std::size_t nrows, std::size_t ncols) {
    const std::size_t k = qargs.size();
    if (k < 1 || k > 3) throw Panic(fmt::format("Unsupported number of qubits: {}", k));
    const std::size_t d = std::size_t{1} << k;
    if (nrows != d || ncols != d) panic_matrix_shape(d);
    check_qubits(s, qargs);
    switch (k) {
        case 1:
            multiply_k<1>(s, qargs, matrix);
            break;
        case 2:
            multiply_k<2>(s, qargs, matrix);
            break;
        default:
            multiply_k<3>(s, qargs, matrix);
            break;
    }
}

namespace {

constexpr std::size_t kKernelSlots = 32;

struct KernelMap {
    std::array<GateKernel, kKernelSlots> slots{};
    KernelMap() {
        const std::pair<Gate16, GateKernel> entries[] = {
            {gates::H, perform_h_gate},     {gates::X, perform_x_gate},       {gates::Z, perform_z_gate},
            {gates::T, perform_t_gate},     {gates::TDG, perform_tdg_gate},   {gates::S, perform_s_gate},
            {gates::SDG, perform_sdg_gate}, {gates::SWAP, perform_swap_gate}, {gates::CX, perform_cx_gate},
        };
        for (const auto& [g, f] : entries) slots[g.id] = f;
    }
};

const KernelMap& kernel_map() {
    static const KernelMap map;  // thread-safe one-time initialisation
    return map;
}

}  // namespace

GateKernel gate_kernel(Gate16 gate) {
    const KernelMap& map = kernel_map();
    return gate.id < kKernelSlots ? map.slots[gate.id] : nullptr;
}

void apply(AmpSpan s, Qargs qargs, Gate16 gate) {
    if (GateKernel f = gate_kernel(gate)) {
        f(s, qargs);
        return;
    }
    // Table entries never change once appended, so the matrix is read in place without the lock.
    const GateMatrix* m = gate.matrix_ptr();
    multiply(s, qargs, m->data(), m->rows(), m->cols());
}

}  // namespace tolvane
