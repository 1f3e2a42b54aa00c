#pragma once
/// Qubit relabelling of states, through a per-thread pool of scratch vectors (one per qubit count) so
/// that permuting never allocates: the permuted amplitudes are written into the pool's vector of the
/// same size, and the two then exchange their arrays.
#include <cstddef>

#include "core/circ/permutation.h"
#include "core/state/state_vec.h"

namespace tolvane {

/// Makes sure the calling thread's pool has a scratch vector for every qubit count 0..size.
void reserve_state_vec_cache(std::size_t size);

/// Writes amplitude i of `src` to index perm.permut_bv(i) of `dst` (same length as src, at most
/// 8 qubits, perm's length equal to the qubit count). Allocation-free; `src` and `dst` must not overlap.
void permute_amplitudes(const double* __restrict src_re, const double* __restrict src_im, std::size_t len,
                        Permut32 perm, double* __restrict dst_re, double* __restrict dst_im);

/// Relabels the qubits of `state` in place: the qubit that was k becomes qubit perm[k].
/// Panics with the bounds message when the calling thread has not reserved a slot for the state's
/// qubit count; the state is unchanged then.
void apply_permutation(StateVec& state, Permut32 perm);

}  // namespace tolvane
