#include "core/prove/identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <compare>
#include <limits>

#include "core/base/error.h"
#include "core/base/rng.h"
#include "core/base/small_vector.h"
#include "core/circ/canonical.h"
#include "core/state/apply.h"
#include "core/state/scratch.h"
#include "core/state/state_vec.h"

namespace tolvane {

namespace {

constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();

std::string list_debug(const std::vector<std::size_t>& v) { return fmt::format("[{}]", fmt::join(v, ", ")); }

[[noreturn]] void panic_not_identity_states(const StateVec& s1, const StateVec& s2, const IdentityCirc& id) {
    throw Panic(
        fmt::format("IdentityCirc: circuit is not identity {} {} {}", s1.to_string(), s2.to_string(), id.to_string()));
}

}  // namespace

IdentityCirc IdentityCirc::unchecked(Circ circuit) {
    IdentityCirc id(std::move(circuit));
    if (!id.check()) throw Panic(fmt::format("IdentityCirc: circuit is not identity {}", id.to_string()));
    return id;
}

bool IdentityCirc::check() const {
    // A fresh OS-seeded generator per call: worker threads never share one.
    ChaCha12Rng rng;
    const uint32_t n = circ_.perm.len();
    // Only a word read unchecked can claim more than 8 entries; relabelling a state by it is undefined.
    if (n > 8) throw Panic("Permutation length must be less than or equal to 8");
    StateVec state1 = StateVec::from_random(rng, n);
    StateVec state2 = state1;

    const std::size_t count = circ_.instrs.size();
    const std::size_t half = count / 2;
    for (std::size_t i = 0; i < half; ++i) {
        const Instr32& ins = circ_.instrs[i];
        apply(state1, ins.qubits(), ins.gate);
    }
    state1.normalize_arg();

    // Undo the permutation before any adjoint, on this thread's own scratch vectors.
    reserve_state_vec_cache(state2.nqubits());
    apply_permutation(state2, circ_.perm.inv());
    for (std::size_t i = count; i-- > half;) {
        const Instr32& ins = circ_.instrs[i];
        apply(state2, ins.qubits(), ins.gate.adjoint());
    }
    state2.normalize_arg();

    if (!state1.loose_eq(state2)) panic_not_identity_states(state1, state2, *this);
    return true;
}

uint64_t IdentityCirc::hash_value() const {
    SipHasher13 h;
    circ_.hash(h);
    return h.finish();
}

std::vector<std::size_t> IdentityCirc::qargs_forward(std::size_t g) const {
    const std::size_t count = circ_.instrs.size();
    if (g >= count) panic_index(count, g);
    const Instr32 target = circ_.instrs[g];
    const auto tq = target.qubits();
    std::vector<std::size_t> result(tq.size(), kUnset);
    const Circ rotated = circ_.rotate(static_cast<int64_t>(g + 1));
    std::size_t unset = result.size();
    for (std::size_t k = 0; k < count && unset > 0; ++k) {
        for (uint8_t q : rotated.instrs[k].qubits()) {
            for (std::size_t j = 0; j < tq.size(); ++j) {
                if (q == tq[j] && result[j] == kUnset) {
                    result[j] = (k + g + 1) % count;
                    --unset;
                    break;
                }
            }
        }
    }
    if (unset > 0) throw Panic(fmt::format("{} {}", to_string(), list_debug(result)));
    return result;
}

std::vector<std::size_t> IdentityCirc::qargs_backward(std::size_t g) const {
    const std::size_t count = circ_.instrs.size();
    if (g >= count) panic_index(count, g);
    const Instr32 target = circ_.instrs[g];
    const auto tq = target.qubits();
    std::vector<std::size_t> result(tq.size(), kUnset);
    const Circ rotated = circ_.rotate(static_cast<int64_t>(g) - static_cast<int64_t>(count));
    std::size_t unset = result.size();
    for (std::size_t k = count; k-- > 0 && unset > 0;) {
        for (uint8_t q : rotated.instrs[k].qubits()) {
            for (std::size_t j = 0; j < tq.size(); ++j) {
                if (q == tq[j] && result[j] == kUnset) {
                    result[j] = (g + k) % count;
                    --unset;
                    break;
                }
            }
        }
    }
    if (unset > 0) throw Panic(fmt::format("a {} {} {}", to_string(), rotated.debug_string(), g));
    return result;
}

std::string IdentityCirc::to_string() const {
    std::string s = "Identity { ";
    for (const Instr32& ins : circ_.instrs) {
        s += ins.to_string();
        s += ' ';
    }
    s += circ_.perm.to_string();
    s += " }";
    return s;
}

namespace {

// Candidate buffers live on the stack for the identities the prover handles (at most 19 instructions
// plus the rule growth); longer circuits spill to the heap.
template <class T>
using CandBuf = boost::container::small_vector<T, 32>;

// The commutation-respecting insertion sort of `reorder_instrs`, with the qubit masks computed once and
// moved along with their instructions.
void reorder_with_masks(Instr32* a, uint8_t* m, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j >= 1 && !(m[j - 1] & m[j]) && a[j].order_key() < a[j - 1].order_key(); --j) {
            std::swap(a[j - 1], a[j]);
            std::swap(m[j - 1], m[j]);
        }
    }
}

// The order key of the first instruction that `reorder_with_masks` leaves in front, without sorting.
// An inserted instruction reaches the front exactly when it is disjoint from, and smaller than, every
// instruction inserted before it (it must pass each of them, whatever their order), so the front one
// is the last instruction with that property, or the first instruction when no later one has it.
class FrontTracker {
  public:
    void push(Instr32 ins, uint8_t mask) {
        const uint32_t key = ins.order_key();
        if (!started_) {
            front_ = min_ = key;
            started_ = true;
        } else {
            if (!(union_ & mask) && key < min_) front_ = key;
            if (key < min_) min_ = key;
        }
        union_ |= mask;
    }
    uint32_t front() const { return front_; }

  private:
    uint32_t front_ = 0, min_ = 0;
    uint8_t union_ = 0;
    bool started_ = false;
};

std::strong_ordering compare_instrs(const Instr32* a, const Instr32* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t ka = a[i].order_key(), kb = b[i].order_key();
        if (ka != kb) return ka <=> kb;
    }
    return std::strong_ordering::equal;
}

}  // namespace

IdentityCirc rotate_representative(const Circ& circuit) { return IdentityCirc::unchecked(canonical_rotation(circuit)); }

Circ canonical_rotation(const Circ& circuit) {
    Circ c = circuit.compact_qubits().remove_swaps();
    if (c.instrs.empty()) return c;

    const std::size_t count = c.instrs.size();
    const uint8_t n = c.perm.len();

    // Per relabelling p: q = c.permut(p) is kept as its instructions (`fixed`) and the same
    // instructions seen through q's inverse permutation (`moved`), so that the rotation of q by i is
    // fixed[i..] followed by moved[..i]. Candidates are built in `cand`; only the running minimum is
    // kept in `best`.
    CandBuf<Instr32> fixed(count), moved(count), cand(count), best(count);
    CandBuf<uint8_t> fixed_mask(count), moved_mask(count), cand_mask(count);
    Permut32 best_perm;
    bool have_best = false;

    for (Permut32 p : Permut32::all(n)) {
        // c passed the checked constructor, so its qubits are below n <= 8, and p relabels 0 .. n-1
        // among themselves: q passes the check too, and every relabelling below is a lookup in an
        // 8-entry table (`Instr32::permut` semantics: an empty first slot leaves both empty).
        const Permut32 q_perm = p.mul(c.perm).mul(p.inv());
        const Permut32 q_inv = q_perm.inv();
        uint8_t to_fixed[8], to_moved[8];
        for (uint8_t b = 0; b < 8; ++b) {
            to_fixed[b] = p.at_unchecked(b);
            to_moved[b] = q_inv.at_unchecked(to_fixed[b]);
        }
        // A rotation must keep every qubit below the permutation's length (as `Circ::create` checks);
        // only a permutation word read unchecked can break that. `first_bad` is the first instruction
        // that would break it once moved to the end.
        std::size_t first_bad = count;
        for (std::size_t k = 0; k < count; ++k) {
            const Instr32 ins = c.instrs[k];
            const uint8_t s0 = ins.qargs.slots[0], s1 = ins.qargs.slots[1];
            if (s0 == QArgs16::EMPTY) {
                fixed[k] = moved[k] = Instr32(ins.gate, QArgs16());
                fixed_mask[k] = moved_mask[k] = 0;
                continue;
            }
            const bool two = s1 != QArgs16::EMPTY;
            const uint8_t f0 = to_fixed[s0], f1 = two ? to_fixed[s1] : QArgs16::EMPTY;
            const uint8_t m0 = to_moved[s0], m1 = two ? to_moved[s1] : QArgs16::EMPTY;
            fixed[k] = Instr32(ins.gate, QArgs16(f0, f1));
            moved[k] = Instr32(ins.gate, QArgs16(m0, m1));
            fixed_mask[k] = static_cast<uint8_t>(1u << f0 | (two ? 1u << f1 : 0u));
            moved_mask[k] = static_cast<uint8_t>(1u << m0 | (two ? 1u << m1 : 0u));
            if (first_bad == count && (m0 >= n || (two && m1 >= n))) first_bad = k;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const QArgs16 qa = fixed[i].qargs;
            if (qa.slots[0] != 0 && qa.slots[1] != 0) continue;
            if (i > first_bad) throw Panic("Permutation length must be greater than the max qubit index.");
            // The candidate is compact_qubits(reorder_instrs(q.rotate(i))). Most candidates lose on their
            // first instruction, which is known without building them.
            if (have_best) {
                FrontTracker front;
                for (std::size_t k = i; k < count; ++k) front.push(fixed[k], fixed_mask[k]);
                for (std::size_t k = 0; k < i; ++k) front.push(moved[k], moved_mask[k]);
                if (front.front() > best[0].order_key()) continue;
            }
            std::copy(fixed.begin() + std::ptrdiff_t(i), fixed.end(), cand.begin());
            std::copy(moved.begin(), moved.begin() + std::ptrdiff_t(i), cand.begin() + std::ptrdiff_t(count - i));
            std::copy(fixed_mask.begin() + std::ptrdiff_t(i), fixed_mask.end(), cand_mask.begin());
            std::copy(moved_mask.begin(), moved_mask.begin() + std::ptrdiff_t(i),
                      cand_mask.begin() + std::ptrdiff_t(count - i));
            reorder_with_masks(cand.data(), cand_mask.data(), count);
            // All candidates have the same length, so the instructions decide first; the compacted
            // permutation is computed only when they do not already lose.
            if (have_best) {
                const auto by_instrs = compare_instrs(cand.data(), best.data(), count);
                if (by_instrs == std::strong_ordering::greater) continue;
                const Permut32 cperm = compact_perm(cand.data(), count, q_perm);
                if (by_instrs == std::strong_ordering::equal && !(cperm < best_perm)) continue;
                best.swap(cand);
                best_perm = cperm;
            } else {
                best_perm = compact_perm(cand.data(), count, q_perm);
                best.swap(cand);
                have_best = true;
            }
        }
    }
    if (!have_best) panic_unwrap_none();
    return Circ(std::vector<Instr32>(best.begin(), best.end()), best_perm);
}

}  // namespace tolvane
