#pragma once
/// Gate application: nine dedicated kernels for the frequent built-in gates, and `multiply` for the
/// dense matrix of any other gate on 1, 2 or 3 qubits. Every product, sum and difference is one plain
/// double operation in the order written in apply.cc (the search keys depend on the last bit).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/qreal.h"
#include "core/circ/gate.h"
#include "core/state/state_vec.h"

namespace tolvane {

/// Qubit numbers of one application, in instruction order (the first is the matrix's most significant bit).
using Qargs = std::span<const uint8_t>;

/// 0.7071067811865476, the double nearest 1/sqrt(2), used by the h, t and tdg kernels.
inline constexpr double kFracSqrt2 = 0.7071067811865476;

/// x with a zero bit inserted at position q: bits below q stay, bits from q upwards move up by one.
inline constexpr uint64_t insert_bit(uint64_t x, unsigned q) {
    const uint64_t high = ~uint64_t{0} << q;
    return (x & ~high) | ((x & high) << 1);
}

/// A dedicated kernel: (state, qargs).
using GateKernel = void (*)(AmpSpan, Qargs);

void perform_h_gate(AmpSpan s, Qargs qargs);
void perform_x_gate(AmpSpan s, Qargs qargs);
void perform_z_gate(AmpSpan s, Qargs qargs);
void perform_t_gate(AmpSpan s, Qargs qargs);
void perform_tdg_gate(AmpSpan s, Qargs qargs);
void perform_s_gate(AmpSpan s, Qargs qargs);
void perform_sdg_gate(AmpSpan s, Qargs qargs);
/// Exchanges the amplitudes with exactly one of qargs[0], qargs[1] set.
void perform_swap_gate(AmpSpan s, Qargs qargs);
/// qargs[0] controls, qargs[1] is the target.
void perform_cx_gate(AmpSpan s, Qargs qargs);

/// The kernel registered for a gate id, or nullptr when the gate goes through `multiply`.
/// The map is built once (thread-safe) from the named built-in gates and never changes.
GateKernel gate_kernel(Gate16 gate);

/// Applies a square matrix (column-major `Qcplx`, M[row][col] = m[col * dim + row]) of dimension `dim`
/// to the K = qargs.size() listed qubits; K must be 1..3 and dim 2^K (else it panics, before touching the state).
/// Row/column index bit K-1-k stands for qubit qargs[k]. Each output row is the sum over columns in
/// column order, each complex product (a.re*b.re - a.im*b.im, a.im*b.re + a.re*b.im).
void multiply(AmpSpan s, Qargs qargs, const Qcplx* matrix, std::size_t nrows, std::size_t ncols);

/// Applies `gate` in place to the listed qubits: its kernel if it has one, else its matrix through
/// `multiply`. Panics (bounds message) before changing anything when a qubit is outside the state.
void apply(AmpSpan s, Qargs qargs, Gate16 gate);
inline void apply(StateVec& s, Qargs qargs, Gate16 gate) { apply(s.span(), qargs, gate); }

}  // namespace tolvane
