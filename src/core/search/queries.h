#pragma once
/// Queries on a finished raw class map: the stored circuits equivalent to a candidate, the class
/// reached by appending one instruction, the same classes re-keyed under another evaluator, and a
/// parallel consistency check of one map against another.
///
/// The check canonicalises every circuit through the other map while verifying, by cancelling
/// common surface gates, that each equivalence it relies on is backed by stored circuits. The
/// instruction masks used there are one 64-bit word per circuit (bit i = position i), so the
/// cancellation handles circuits of at most 63 instructions; positions beyond wrap modulo 64.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/base/small_vector.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"
#include "core/search/eccs.h"
#include "core/search/raw_eccs.h"

namespace tolvane {

class Evaluator;

/// Classes handed to the worker pool at a time by `check_identity_subset`.
inline constexpr std::size_t kSubsetCheckChunk = 4096;

/// Insertion-ordered map from a surface gate to its position (a linear scan: a handful of entries).
/// Keys compare by gate and both qubit bytes; inserting a present key replaces its position in place.
class SurfaceMap {
  public:
    using Entry = std::pair<Instr32, std::size_t>;

    void insert(Instr32 g, std::size_t pos);
    /// The position stored for `g`, if present.
    std::optional<std::size_t> get(Instr32 g) const;
    std::span<const Entry> entries() const { return {entries_.data(), entries_.size()}; }
    std::size_t size() const { return entries_.size(); }

  private:
    boost::container::small_vector<Entry, 8> entries_;
};

/// The front surface gates of `instrs` among the positions whose bit is set in `filter` (others are
/// skipped and mark no qubit): those whose qubits (mod 32) are all new to the scan so far.
SurfaceMap circuit_get_surface_gates_hashmap(std::span<const Instr32> instrs, uint64_t filter);

/// Cancels common front gates of the two circuits, pass after pass, until none is left. Returns
/// (mask1, mask2): the positions of each list that are not common front gates.
std::pair<uint64_t, uint64_t> reduce_equivalence_front(std::span<const Instr32> l1, std::span<const Instr32> l2);

/// Keeps instruction i exactly when bit i of `front` and bit (len - 1 - i) of `back` are set.
/// Returns the number of instructions removed.
std::size_t retain_by_masks(std::vector<Instr32>& instrs, uint64_t front, uint64_t back);

/// Removes the common front gates and the common back gates (in output labels) of two equivalent
/// circuits, in place. Panics with the four masks when the two lose different numbers of
/// instructions; returns the number removed from each.
std::size_t reduce_equivalence(EccCircuit& a, EccCircuit& b);

/// The two reduced circuits of `export_equivalence`: `stored` from a stored circuit of the class,
/// `query` from the circuit asked about. Both are empty when a stored circuit matched exactly.
struct ExportedEquivalence {
    EccCircuit stored;
    EccCircuit query;
};

/// Relates `circ` (which reached the class's key under (front, back)) to a stored circuit of `ecc`:
/// an exact match, or the first stored circuit sharing a cancellable surface gate with it, both
/// reduced. None when neither exists.
std::optional<ExportedEquivalence> try_export_equivalence(const CircuitECC& ecc, Permut32 front,
                                                          std::span<const Instr32> circ, Permut32 back);

/// `try_export_equivalence`, panicking "No equivalence found during export_equivalence: ..." when
/// no stored circuit qualifies.
ExportedEquivalence export_equivalence(const CircuitECC& ecc, Permut32 front, std::span<const Instr32> circ,
                                       Permut32 back);

/// The stored circuits of the class of `instrs`, relabelled into the frame of `instrs` and
/// simplified, in stored order; none when the key is not in the map.
std::optional<ECC> find_equivalents(const RawECCs& map, const Evaluator& evaluator, std::span<const Instr32> instrs);

/// The key of the class's first circuit followed by `instr`, when that key is in the map; none when
/// `current_key` or the resulting key is not in the map.
std::optional<uint64_t> compute_next_key(const RawECCs& map, const Evaluator& evaluator, uint64_t current_key,
                                         Instr32 instr);

/// The same classes keyed under `evaluator`. The new map's triples share the source's list cells;
/// it shares the source's cell arena too, so the cells stay alive as long as either map does.
RawECCs switch_evaluator(const RawECCs& map, const Evaluator& evaluator);

/// Sees one step of `checked_equivalent`: the two reduced pairs of `export_equivalence` and their
/// canonical forms, before they are compared. Used to check the steps one by one.
using CheckedStepObserver = std::function<void(const EccCircuit& stored, const EccCircuit& query,
                                               const EccCircuit& stored_canonical, const EccCircuit& query_canonical)>;

/// The canonical (instructions, permutation) of `circ` followed by `perm` under `map`, checking
/// every equivalence used on the way (see `export_equivalence`). Each prefix that lands in a class
/// is related to it under the first (front, back) pair of its evaluation that meets a stored
/// circuit, and continues from the class's first circuit under that pair; the panic names the
/// first pair when none meets one. `observer`, when given, sees every step.
EccCircuit checked_equivalent(const RawECCs& map, std::span<const Instr32> circ, Permut32 perm,
                              const Evaluator& evaluator, const CheckedStepObserver* observer = nullptr);

/// Checks that every simplified circuit of `map` has a class in `ecc1` (keyed by `evaluator`) and
/// canonicalises consistently there. Runs on the worker pool, `kSubsetCheckChunk` classes at a time;
/// the first failing class in map order decides the panic, whatever the scheduling, and no later
/// chunk is started once one has failed.
void check_identity_subset(const RawECCs& map, const RawECCs& ecc1, const Evaluator& evaluator);

}  // namespace tolvane
