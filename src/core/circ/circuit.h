#pragma once
/// Circuits: a list of compact instructions applied in order, then a trailing qubit relabelling.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/postcard.h"
#include "core/base/siphash.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"

namespace tolvane {

/// `instrs` run first to last, then what is on qubit i moves to qubit perm[i]. Built by `create`,
/// every qubit used is below perm's length; `nqubits` is that length. Ordered by instruction count,
/// then instruction by instruction, then the permutation word; equality and hash field by field.
struct Circ {
    std::vector<Instr32> instrs;
    Permut32 perm;

    Circ() = default;
    /// No check: for readers of serialised forms and for callers that already hold the invariant.
    Circ(std::vector<Instr32> is, Permut32 p) : instrs(std::move(is)), perm(p) {}

    /// Checked constructor: panics "Permutation length must be greater than the max qubit index."
    /// unless the largest qubit used is below perm's length (no qubit used: any permutation).
    static Circ create(std::vector<Instr32> instrs, Permut32 perm);
    /// The check of `create` on this circuit as it stands, for circuits filled in place.
    void check_qubits() const;
    /// The identity permutation of length (largest qubit + 1), or empty when no qubit is used.
    /// Panics "Permutation length must be less than or equal to 8" for a qubit of 8 or more.
    static Circ new_no_perm(std::vector<Instr32> instrs);

    /// The largest filled qubit over all instructions, none when no slot is filled.
    static std::optional<uint8_t> max_qubit(const std::vector<Instr32>& instrs);

    uint8_t nqubits() const { return perm.len(); }
    std::size_t len() const { return instrs.size(); }
    bool is_empty() const { return instrs.empty(); }
    /// The instruction at `idx` taken modulo the length, so any index names one (negative ones count from
    /// the end). Panics "attempt to calculate the remainder with a divisor of zero" when there is none.
    Instr32 at_wrapped(int64_t idx) const;

    // ---- structural operations (each returns a new circuit) ----

    /// Relabels qubit q as p[q]: instructions through p', permutation p' * perm' * inv(p'),
    /// where (perm', p') = coordinate_permute(perm, p).
    Circ permut(Permut32 p) const;
    /// `permut` written into `out` (not this circuit), reusing its instruction buffer.
    void permut_into(Permut32 p, Circ& out) const;
    /// Cyclic rotation across the trailing relabelling; |n| above the instruction count panics
    /// with a slice range message.
    Circ rotate(int64_t n) const;
    /// Reversed, adjoint gates, qubits through perm, permutation inverted (may register adjoints).
    Circ inverse() const;
    /// `inverse` written into `out` (not this circuit), reusing its instruction buffer.
    void inverse_into(Circ& out) const;
    /// This circuit, then `other` (its qubits through inv(pa)); permutation pb * pa.
    Circ add(const Circ& other) const;
    /// `add` written into `out` (neither operand), reusing its instruction buffer.
    void add_into(const Circ& other, Circ& out) const;
    Circ operator+(const Circ& other) const { return add(other); }

    // ---- canonical forms (canonical.cc) ----

    /// Qubits of every instruction (slot order), then every i < len(perm) with perm[i] != i.
    std::vector<uint8_t> affected_qubits() const;
    /// Permutation shortened to (largest affected qubit + 1) when that is below its length.
    Circ compact_qubits() const;
    /// Insertion sort by the instruction order, moving only across neighbours on disjoint qubits.
    Circ reorder_instrs() const;
    /// Drops SWAP instructions, folding their effect into the permutation. Panics "Index out of
    /// bounds" for a SWAP with fewer than two qubits.
    Circ remove_swaps() const;
    /// The instructions followed by the SWAPs (from generate_swaps) that realise the permutation.
    std::vector<Instr32> instrs_with_swaps() const;
    /// The least circuit over all relabellings of the compacted, swap-free circuit.
    Circ representative() const;
    /// The representative and the relabelling (of the compacted swap-free circuit) that gives it;
    /// ties between equal circuits go to the smaller permutation word.
    std::pair<Circ, Permut32> representative_with_perm() const;

    // ---- order, hash, text ----

    /// Feeds the instruction count (8 bytes), each instruction's feed, then perm (4 bytes).
    void hash(SipHasher13& h) const;
    /// SipHash-1-3 (keys zero) of the feed above.
    uint64_t hash_value() const;

    /// Postcard form: instruction count (varint), each instruction's postcard form, the permutation word.
    /// Refuses a gate that files cannot name (Gate16::file_text).
    void write_postcard(PostcardWriter& w) const;
    /// Reads the form back without running the checked constructor. PostcardError on malformed input.
    static Circ read_postcard(PostcardReader& r);

    /// "Circuit { h(0) cx(0, 1) (0 1) }".
    std::string to_string() const;
    /// "Circ { instrs: [h(0), cx(0, 1)], perm: (0 1) }".
    std::string debug_string() const;

    friend bool operator==(const Circ& a, const Circ& b) { return a.perm == b.perm && a.instrs == b.instrs; }
    friend std::strong_ordering operator<=>(const Circ& a, const Circ& b);
};

/// The circuit order on raw parts (count, instructions, permutation word), early exit.
std::strong_ordering compare_circ(const Instr32* a, std::size_t na, Permut32 pa, const Instr32* b, std::size_t nb,
                                  Permut32 pb);

}  // namespace tolvane

template <>
struct std::hash<tolvane::Circ> {
    std::size_t operator()(const tolvane::Circ& c) const noexcept { return c.hash_value(); }
};

template <>
struct fmt::formatter<tolvane::Circ> : fmt::formatter<std::string_view> {
    auto format(const tolvane::Circ& c, fmt::format_context& ctx) const {
        std::string s = c.to_string();
        return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
    }
};
