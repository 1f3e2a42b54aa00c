#include "core/prove/subcircuits.h"

#include <algorithm>
#include <bit>

#include "core/base/error.h"
#include "core/base/small_vector.h"

namespace tolvane {

namespace {

std::vector<std::vector<std::vector<uint8_t>>> build_combinations() {
    std::vector<std::vector<std::vector<uint8_t>>> table(kCombinationsLen);
    for (std::size_t n = 0; n < kCombinationsLen; ++n) {
        auto& entry = table[n];
        for (std::size_t k = 0; k <= n / 2 + 1 && k <= n; ++k) {
            // Lexicographic k-subsets: the last position advances fastest.
            uint8_t idx[kCombinationsLen] = {};
            for (std::size_t i = 0; i < k; ++i) idx[i] = static_cast<uint8_t>(i);
            while (true) {
                entry.emplace_back(idx, idx + k);
                std::size_t i = k;
                while (i > 0 && idx[i - 1] == n - k + i - 1) --i;
                if (i == 0) break;
                ++idx[i - 1];
                for (std::size_t j = i; j < k && j < kCombinationsLen; ++j)
                    idx[j] = static_cast<uint8_t>(idx[j - 1] + 1);
            }
        }
    }
    return table;
}

}  // namespace

const std::vector<std::vector<uint8_t>>& combinations(std::size_t n) {
    static const std::vector<std::vector<std::vector<uint8_t>>> table = build_combinations();
    if (n >= table.size()) panic_index(table.size(), n);
    return table[n];
}

const std::vector<std::vector<uint8_t>>& cut_subsets(std::size_t n) {
    static const std::vector<std::vector<uint8_t>> none;
    return n < kCombinationsLen ? combinations(n) : none;
}

// ---- wiring ----

IdentityWiring::IdentityWiring(const IdentityCirc& identity) {
    const std::size_t count = identity.len();
    forward_.reserve(count);
    backward_.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        try {
            forward_.emplace_back(identity.qargs_forward(g));
        } catch (const Panic& p) {
            forward_.emplace_back(p.message());
        }
        try {
            backward_.emplace_back(identity.qargs_backward(g));
        } catch (const Panic& p) {
            backward_.emplace_back(p.message());
        }
    }
    if (count == 0 || count > 32) return;
    packed_.resize(count);
    for (std::size_t g = 0; g < count; ++g) {
        const auto* fwd = std::get_if<std::vector<std::size_t>>(&forward_[g]);
        const auto* bwd = std::get_if<std::vector<std::size_t>>(&backward_[g]);
        if (!fwd || !bwd) {
            unfollowable_ |= uint32_t{1} << g;
            continue;
        }
        Packed& w = packed_[g];
        const auto qs = identity.circ().instrs[g].qubits();
        w.wires = static_cast<uint8_t>(qs.size());
        for (std::size_t i = 0; i < qs.size(); ++i) {
            w.next[i] = static_cast<uint8_t>((*fwd)[i]);
            w.prev[i] = static_cast<uint8_t>((*bwd)[i]);
            w.qubit[i] = qs[i];
            w.neighbours |= uint32_t{1} << (*fwd)[i];
            w.neighbours |= uint32_t{1} << (*bwd)[i];
        }
    }
}

const std::vector<std::size_t>& IdentityWiring::get(const Entry& e) {
    if (const auto* msg = std::get_if<std::string>(&e)) throw Panic(*msg);
    return std::get<std::vector<std::size_t>>(e);
}

namespace {

template <class T>
using WorkBuf = boost::container::small_vector<T, 32>;

/// The check of `Circ::create` on a working circuit that has just been rotated.
void check_below_perm_len(const WorkBuf<Instr32>& instrs, Permut32 perm) {
    for (const Instr32& ins : instrs)
        for (uint8_t q : ins.qargs)
            if (q >= perm.len()) throw Panic("Permutation length must be greater than the max qubit index.");
}

/// `Circ::rotate` by n > 0 on the working copy: the first n instructions move to the end through the
/// inverse permutation.
void rotate_front_to_back(WorkBuf<Instr32>& instrs, std::size_t n, Permut32 inv) {
    WorkBuf<Instr32> moved(instrs.begin(), instrs.begin() + std::ptrdiff_t(n));
    instrs.erase(instrs.begin(), instrs.begin() + std::ptrdiff_t(n));
    for (const Instr32& ins : moved) instrs.push_back(ins.permut(inv));
}

/// `Circ::rotate` by −n < 0 on the working copy: the last n instructions move to the front through the
/// permutation.
void rotate_back_to_front(WorkBuf<Instr32>& instrs, std::size_t n, Permut32 perm) {
    WorkBuf<Instr32> moved;
    for (std::size_t k = instrs.size() - n; k < instrs.size(); ++k) moved.push_back(instrs[k].permut(perm));
    instrs.erase(instrs.end() - std::ptrdiff_t(n), instrs.end());
    instrs.insert(instrs.begin(), moved.begin(), moved.end());
}

std::size_t first_set(const WorkBuf<uint8_t>& flags) {
    return static_cast<std::size_t>(std::find(flags.begin(), flags.end(), uint8_t{1}) - flags.begin());
}

/// The cut of the selection `flags` (one per instruction of `identity`; used up as working flags). The
/// collected instructions form a double-ended queue: the front phase appends to `front_part`, the back
/// phase prepends, kept reversed in `back_part`. An instruction is disjoint from every collected one
/// exactly when its qubit mask misses the union of their masks.
/// Writes the cut into `subcircuit` and `rest` (reusing their buffers) and returns true, or returns
/// false and leaves both untouched.
bool split_selection(const IdentityCirc& identity, WorkBuf<uint8_t>& flags, Circ& subcircuit, Circ& rest) {
    const Circ& id = identity.circ();
    std::size_t a = first_set(flags);
    if (a == flags.size()) return false;

    const Permut32 perm = id.perm;
    const Permut32 inv = perm.inv();
    WorkBuf<Instr32> instrs(id.instrs.begin(), id.instrs.end());
    if (a > 0) {
        rotate_front_to_back(instrs, a, inv);
        check_below_perm_len(instrs, perm);
        std::rotate(flags.begin(), flags.begin() + std::ptrdiff_t(a), flags.end());
    }
    std::size_t remaining = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), uint8_t{1}));
    WorkBuf<Instr32> front_part, back_part;
    uint8_t collected_mask = 0;

    // Front phase: pull selected instructions to position 0 and collect them in order.
    while (remaining > 0) {
        a = first_set(flags);
        if (a == 0) {
            front_part.push_back(instrs[0]);
            collected_mask |= instrs[0].arg_mask();
            instrs.erase(instrs.begin());
            flags.erase(flags.begin());
            --remaining;
        } else if (instrs[a - 1].disjoint(instrs[a])) {
            std::swap(instrs[a - 1], instrs[a]);
            std::swap(flags[a - 1], flags[a]);
        } else {
            bool movable = true;
            for (std::size_t k = 0; k < a && movable; ++k) movable = !(instrs[k].arg_mask() & collected_mask);
            if (!movable) break;
            rotate_front_to_back(instrs, a, inv);
            check_below_perm_len(instrs, perm);
            std::rotate(flags.begin(), flags.begin() + std::ptrdiff_t(a), flags.end());
        }
    }

    // Back phase: push the remaining selected instructions to the end, across the permutation.
    while (remaining > 0) {
        const std::size_t count = instrs.size();
        const std::size_t j =
            count - 1 - static_cast<std::size_t>(std::find(flags.rbegin(), flags.rend(), uint8_t{1}) - flags.rbegin());
        if (j == count - 1) {
            const Instr32 mapped = instrs[j].permut(perm);
            back_part.push_back(mapped);
            collected_mask |= mapped.arg_mask();
            instrs.pop_back();
            flags.pop_back();
            --remaining;
        } else if (instrs[j].disjoint(instrs[j + 1])) {
            std::swap(instrs[j], instrs[j + 1]);
            std::swap(flags[j], flags[j + 1]);
        } else {
            for (std::size_t k = j + 1; k < count; ++k)
                if (instrs[k].permut(perm).arg_mask() & collected_mask) return false;
            const std::size_t m = count - 1 - j;
            rotate_back_to_front(instrs, m, perm);
            check_below_perm_len(instrs, perm);
            std::rotate(flags.rbegin(), flags.rbegin() + std::ptrdiff_t(m), flags.rend());
        }
    }

    subcircuit.instrs.assign(back_part.rbegin(), back_part.rend());
    subcircuit.instrs.insert(subcircuit.instrs.end(), front_part.begin(), front_part.end());
    subcircuit.perm = Permut32::identity(identity.nqubits());
    subcircuit.check_qubits();
    rest.instrs.assign(instrs.begin(), instrs.end());
    rest.perm = perm;
    return true;
}

/// The connectivity and convexity tests on a bit mask of the selection, without allocating: many
/// subsets per identity are rejected here. The connectivity test is a breadth-first walk from the
/// lowest selected index (forward neighbours, then backward ones) that asks for neighbour lists one at
/// a time, so a wire that cannot be followed raises its stop only when the walk reaches it, and the
/// first one in walk order wins.
bool connected_and_convex_queued(const IdentityCirc& identity, const IdentityWiring& wiring, uint32_t selected) {
    if (selected == 0) return true;
    uint32_t visited = selected & (~selected + 1);  // the lowest selected index
    std::size_t queue[kCombinationsLen];
    std::size_t head = 0, tail = 0;
    queue[tail++] = static_cast<std::size_t>(__builtin_ctz(selected));
    auto visit = [&](const std::vector<std::size_t>& next) {
        for (std::size_t x : next)
            if (x < 32 && (selected >> x & 1u) && !(visited >> x & 1u)) {
                visited |= 1u << x;
                queue[tail++] = x;
            }
    };
    while (head < tail) {
        const std::size_t g = queue[head++];
        visit(wiring.forward(g));
        visit(wiring.backward(g));
    }
    if (visited != selected) return false;

    // Port qubits must be pairwise distinct: inputs first, then outputs.
    const auto& instrs = identity.circ().instrs;
    for (bool forward_side : {false, true}) {
        uint64_t seen[4] = {0, 0, 0, 0};
        for (uint32_t m = selected; m != 0; m &= m - 1) {
            const std::size_t b = static_cast<std::size_t>(__builtin_ctz(m));
            const auto& next = forward_side ? wiring.forward(b) : wiring.backward(b);
            const auto qs = instrs[b].qubits();
            for (std::size_t i = 0; i < next.size(); ++i) {
                const std::size_t p = next[i];
                if (p == b || p >= 32 || !(selected >> p & 1u)) {
                    const uint8_t q = qs[i];
                    if (seen[q >> 6] >> (q & 63) & 1u) return false;
                    seen[q >> 6] |= uint64_t{1} << (q & 63);
                }
            }
        }
    }
    return true;
}

/// The same tests on the packed wiring, with the closure of the lowest selected instruction computed a
/// frontier at a time on bit masks. A frontier at a time loses the order of the walk, so a closure that
/// reaches a wire that cannot be followed goes through the queue-based test, which raises the stop
/// that the walk meets first.
bool connected_and_convex(const IdentityCirc& identity, const IdentityWiring& wiring, uint32_t selected) {
    if (selected == 0) return true;
    uint32_t closure = selected & (~selected + 1);
    uint32_t frontier = closure;
    while (frontier != 0) {
        uint32_t reach = 0;
        for (uint32_t m = frontier; m != 0; m &= m - 1)
            reach |= wiring.packed(static_cast<unsigned>(std::countr_zero(m))).neighbours;
        frontier = reach & selected & ~closure;
        closure |= frontier;
    }
    if (closure & wiring.unfollowable()) return connected_and_convex_queued(identity, wiring, selected);
    if (closure != selected) return false;

    // Port qubits must be pairwise distinct: inputs first, then outputs.
    for (bool forward_side : {false, true}) {
        uint64_t seen[4] = {0, 0, 0, 0};
        for (uint32_t m = selected; m != 0; m &= m - 1) {
            const unsigned b = static_cast<unsigned>(std::countr_zero(m));
            const IdentityWiring::Packed& w = wiring.packed(b);
            for (std::size_t i = 0; i < w.wires; ++i) {
                const unsigned p = forward_side ? w.next[i] : w.prev[i];
                if (p == b || !(selected >> p & 1u)) {
                    const uint8_t q = w.qubit[i];
                    if (seen[q >> 6] >> (q & 63) & 1u) return false;
                    seen[q >> 6] |= uint64_t{1} << (q & 63);
                }
            }
        }
    }
    return true;
}

}  // namespace

bool split_subset_into(const IdentityCirc& identity, const IdentityWiring& wiring, std::span<const uint8_t> subset,
                       Circ& subcircuit, Circ& rest) {
    uint32_t selected = 0;
    for (uint8_t i : subset) selected |= 1u << i;
    const bool passes = wiring.packed_available() ? connected_and_convex(identity, wiring, selected)
                                                  : connected_and_convex_queued(identity, wiring, selected);
    if (!passes) return false;
    WorkBuf<uint8_t> flags(identity.len(), uint8_t{0});
    for (uint8_t i : subset) flags[i] = 1;
    return split_selection(identity, flags, subcircuit, rest);
}

}  // namespace tolvane
