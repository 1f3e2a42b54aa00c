#pragma once
/// The evaluator: keys a circuit by the hash of its canonical back state, and tells under which pair
/// of qubit relabellings (front, back) the circuit reaches that key.
///
/// It holds two random states fixed for its lifetime: a weight-symmetric `initial_state` (run
/// forwards to fix the output relabelling up to ties) and a generic `backtrack_state` in its own
/// canonical qubit order (run backwards through the circuit's adjoint once per tie relabelling).
///
/// One engine serves every caller. For 0 to 5 qubits the states live in fixed-size stack buffers,
/// the qubit count is a template parameter, and gate kernels, matrices and adjoint ids come from a
/// per-thread flat cache, so keying a circuit allocates nothing. Larger evaluators (which can only
/// fail, see `as_perms`) go through the general `StateVec` operations.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/rng.h"
#include "core/base/small_vector.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"
#include "core/state/state_vec.h"

namespace tolvane {

/// A (front, back) relabelling pair under which a circuit reaches its key.
struct PermPair {
    Permut32 front_perm;
    Permut32 back_perm;
    friend bool operator==(const PermPair&, const PermPair&) = default;
};

/// The candidate pairs that reach the minimum, in the order found; one pair is held inline.
using PermPairs = boost::container::small_vector<PermPair, 1>;

struct EvalMultiple {
    StateVec true_back_state;
    PermPairs perms;
    StateVec state;
};

struct EvalResult {
    StateVec true_back_state;
    Permut32 front_perm;
    Permut32 back_perm;
    StateVec state;
};

/// Largest qubit count served by the fixed-size engine (the tie tables stop at five positions).
inline constexpr std::size_t kMaxFastQubits = 5;

class Evaluator {
  public:
    Evaluator(StateVec initial_state, StateVec backtrack_state);

    /// Draws the symmetric initial state, then the backtrack state, from `rng`, and relabels the
    /// backtrack state into its own canonical qubit order.
    static Evaluator from_random(std::size_t nqubits, ChaCha12Rng& rng);
    /// As `from_random` with a fresh generator seeded from the operating system.
    static Evaluator from_os_random(std::size_t nqubits);

    std::size_t nqubits() const { return nqubits_; }
    const StateVec& initial_state() const { return initial_state_; }
    const StateVec& backtrack_state() const { return backtrack_state_; }

    /// (true_back_state, every minimal (front, back) pair, forward state).
    EvalMultiple evaluate_multiple(std::span<const Instr32> instrs) const;
    /// (true_back_state, first pair, forward state).
    EvalResult evaluate(std::span<const Instr32> instrs) const;
    /// The key of the empty circuit.
    uint64_t initial_key() const;

    /// The key of `instrs` (hash of the true back state) with the minimal pairs written to `perms`
    /// (cleared first). Same result as `evaluate_multiple`, without building any state object.
    uint64_t key_multiple(std::span<const Instr32> instrs, PermPairs& perms) const;
    /// The key of the naive search: hash of the backtrack state run forwards through `instrs`,
    /// phase-canonicalised.
    uint64_t naive_key(std::span<const Instr32> instrs) const;

    /// Equal initial states and equal backtrack states.
    friend bool operator==(const Evaluator& a, const Evaluator& b);

    /// The literal, allocation-heavy reference path over `StateVec` (used above 5 qubits and by tests
    /// to cross-check the fixed-size engine).
    EvalMultiple evaluate_multiple_reference(std::span<const Instr32> instrs) const;

  private:
    StateVec initial_state_;
    StateVec backtrack_state_;
    std::size_t nqubits_;
};

}  // namespace tolvane
