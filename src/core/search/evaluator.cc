#include "core/search/evaluator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/base/error.h"
#include "core/state/apply.h"
#include "core/state/order_info.h"
#include "core/state/scratch.h"

namespace tolvane {

namespace {

/// What the engine needs to apply one gate, read once per thread and gate id: the kernel or the
/// matrix (the table never changes an entry, so the pointer stays valid) and the adjoint id.
struct GateInfo {
    bool filled = false;
    bool has_adjoint = false;
    GateKernel kernel = nullptr;
    const GateMatrix* matrix = nullptr;
    Gate16 adjoint{};
};

thread_local std::vector<GateInfo> tl_gate_cache;

/// The calling thread's cache; fetched once per evaluation (a thread-local lookup is not free).
using GateCache = std::vector<GateInfo>;

GateInfo& gate_info(GateCache& cache, Gate16 g) {
    if (g.id >= cache.size()) [[unlikely]]
        cache.resize(std::size_t{g.id} + 1);
    GateInfo& info = cache[g.id];
    if (!info.filled) [[unlikely]] {
        GateKernel k = gate_kernel(g);
        // A gate without a kernel reads its matrix; an unknown id panics here, as the table lookup does.
        const GateMatrix* m = k ? nullptr : g.matrix_ptr();
        info.kernel = k;
        info.matrix = m;
        info.filled = true;
    }
    return info;
}

Gate16 adjoint_of(GateCache& cache, Gate16 g) {
    GateInfo& info = gate_info(cache, g);
    if (!info.has_adjoint) [[unlikely]] {
        info.adjoint = g.adjoint();
        info.has_adjoint = true;
    }
    return info.adjoint;
}

inline void apply_gate(GateCache& cache, AmpSpan s, const Instr32& ins, Gate16 gate) {
    const GateInfo& info = gate_info(cache, gate);
    Qargs q = ins.qargs.as_slice();
    if (info.kernel)
        info.kernel(s, q);
    else
        multiply(s, q, info.matrix->data(), info.matrix->rows(), info.matrix->cols());
}

/// State order on equal lengths: re element-wise by grid word, then im.
template <std::size_t L>
int compare_states(const double* are, const double* aim, const double* bre, const double* bim) {
    for (std::size_t i = 0; i < L; ++i) {
        uint64_t x = grid_word(are[i]), y = grid_word(bre[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    for (std::size_t i = 0; i < L; ++i) {
        uint64_t x = grid_word(aim[i]), y = grid_word(bim[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

[[noreturn]] void panic_front_perm() { throw Panic("Non-deterministic front permutation detected during evaluation"); }

/// The canonical qubit order of a state (the order information of the state layer, computed with each
/// qubit's key read once): the permutation c (entry i = qubit at position i) and the tie mask.
template <unsigned N>
std::pair<Permut32, uint8_t> order_bits(const double* re, const double* im) {
    constexpr std::size_t L = std::size_t{1} << N;
    QubitKey keys[N > 0 ? N : 1];
    uint8_t order[N > 0 ? N : 1];
    for (unsigned q = 0; q < N; ++q) {
        keys[q] = qubit_key(re, im, L, q);
        // Stable insertion: equal keys keep ascending qubit order.
        unsigned j = q;
        while (j > 0 && keys[q] < keys[order[j - 1]]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = static_cast<uint8_t>(q);
    }
    uint32_t raw = uint32_t{N} << Permut32::LEN_SHIFT;
    uint8_t mask = 0;
    for (unsigned i = 0; i < N; ++i) {
        raw |= uint32_t{order[i]} << (3 * i);
        if (i + 1 < N && keys[order[i]] == keys[order[i + 1]]) mask |= uint8_t(1u << i);
    }
    return {Permut32(raw), mask};
}

/// dst[perm.permut_bv(i)] = src[i], the index map built bit by bit.
template <unsigned N>
void permute_into(const double* sre, const double* sim, Permut32 perm, double* dre, double* dim) {
    constexpr std::size_t L = std::size_t{1} << N;
    uint8_t idx[L];
    idx[0] = 0;
    dre[0] = sre[0];
    dim[0] = sim[0];
    for (std::size_t i = 1; i < L; ++i) {
        unsigned low = static_cast<unsigned>(__builtin_ctzll(i));
        idx[i] = static_cast<uint8_t>(idx[i & (i - 1)] | (1u << perm.at_unchecked(static_cast<uint8_t>(low))));
        dre[idx[i]] = sre[i];
        dim[idx[i]] = sim[i];
    }
}

/// The fixed-size engine: N qubits, every state on the stack.
template <unsigned N>
struct Engine {
    static constexpr std::size_t L = std::size_t{1} << N;

    static void run_forward(GateCache& cache, const StateVec& init, std::span<const Instr32> instrs, double* re,
                            double* im) {
        std::memcpy(re, init.re(), L * sizeof(double));
        std::memcpy(im, init.im(), L * sizeof(double));
        AmpSpan s{re, im, L};
        for (const Instr32& ins : instrs) apply_gate(cache, s, ins, ins.gate);
        normalize_arg(s);
    }

    /// Writes the true back state into (tre, tim) and the minimal pairs into perms; returns the key.
    static uint64_t key_multiple(const Evaluator& ev, std::span<const Instr32> instrs, PermPairs& perms, double* tre,
                                 double* tim, double* fre, double* fim) {
        GateCache& cache = tl_gate_cache;
        run_forward(cache, ev.initial_state(), instrs, fre, fim);
        auto [c, mask] = order_bits<N>(fre, fim);
        perms.clear();
        const double* bt_re = ev.backtrack_state().re();
        const double* bt_im = ev.backtrack_state().im();
        constexpr uint32_t cut = (uint32_t{1} << (3 * N)) - 1;
        bool have = false;
        for (Permut32 t : eqmask_perms(mask)) {
            const Permut32 back_perm_inv =
                c.mul_unchecked(Permut32((t.raw & cut) | (uint32_t{N} << Permut32::LEN_SHIFT)));
            const Permut32 back_perm = back_perm_inv.inv();
            double bre[L], bim[L];
            permute_into<N>(bt_re, bt_im, back_perm_inv, bre, bim);
            AmpSpan b{bre, bim, L};
            for (std::size_t k = instrs.size(); k-- > 0;) {
                const Instr32& ins = instrs[k];
                apply_gate(cache, b, ins, adjoint_of(cache, ins.gate));
            }
            normalize_arg(b);
            auto [front_perm, front_eq] = order_bits<N>(bre, bim);
            if (front_eq != 0) panic_front_perm();
            double cre[L], cim[L];
            permute_into<N>(bre, bim, front_perm.inv(), cre, cim);
            int cmp = have ? compare_states<L>(cre, cim, tre, tim) : -1;
            if (cmp < 0) {
                std::memcpy(tre, cre, sizeof cre);
                std::memcpy(tim, cim, sizeof cim);
                perms.clear();
                perms.push_back(PermPair{front_perm, back_perm});
                have = true;
            } else if (cmp == 0) {
                perms.push_back(PermPair{front_perm, back_perm});
            }
        }
        return hash_value(tre, tim, L);
    }

    static uint64_t naive_key(const Evaluator& ev, std::span<const Instr32> instrs) {
        double re[L], im[L];
        run_forward(tl_gate_cache, ev.backtrack_state(), instrs, re, im);
        return hash_value(re, im, L);
    }
};

template <class F>
decltype(auto) dispatch(std::size_t n, F&& f) {
    switch (n) {
        case 0:
            return f(Engine<0>{});
        case 1:
            return f(Engine<1>{});
        case 2:
            return f(Engine<2>{});
        case 3:
            return f(Engine<3>{});
        case 4:
            return f(Engine<4>{});
        default:
            return f(Engine<5>{});
    }
}

}  // namespace

Evaluator::Evaluator(StateVec initial_state, StateVec backtrack_state)
    : initial_state_(std::move(initial_state)),
      backtrack_state_(std::move(backtrack_state)),
      nqubits_(initial_state_.nqubits()) {}

Evaluator Evaluator::from_random(std::size_t nqubits, ChaCha12Rng& rng) {
    // Between 9 and 59 qubits the construction would allocate two states of 2^n amplitudes and only then
    // stop when it orders the backtrack state's qubits (a permutation holds at most 8); stop first instead,
    // with the same message, rather than exhaust memory. Counts of 60 and more stop in the state
    // constructors before they allocate; narrowing must not hide them.
    if (nqubits > 8 && nqubits < 60) throw Panic("Permutation length must be less than or equal to 8");
    uint32_t n = nqubits > 64 ? 64u : static_cast<uint32_t>(nqubits);
    StateVec initial = StateVec::from_random_symmetric(rng, n);
    StateVec backtrack = StateVec::from_random(rng, n);
    backtrack.normalize_arg();
    Permut32 p = get_permutation(backtrack);
    reserve_state_vec_cache(n);
    apply_permutation(backtrack, p.inv());
    return Evaluator(std::move(initial), std::move(backtrack));
}

Evaluator Evaluator::from_os_random(std::size_t nqubits) {
    ChaCha12Rng rng;
    return from_random(nqubits, rng);
}

EvalMultiple Evaluator::evaluate_multiple(std::span<const Instr32> instrs) const {
    if (nqubits_ > kMaxFastQubits) return evaluate_multiple_reference(instrs);
    return dispatch(nqubits_, [&](auto engine) {
        using E = decltype(engine);
        double tre[E::L], tim[E::L], fre[E::L], fim[E::L];
        PermPairs perms;
        E::key_multiple(*this, instrs, perms, tre, tim, fre, fim);
        return EvalMultiple{StateVec(std::span<const double>(tre, E::L), std::span<const double>(tim, E::L)),
                            std::move(perms),
                            StateVec(std::span<const double>(fre, E::L), std::span<const double>(fim, E::L))};
    });
}

EvalResult Evaluator::evaluate(std::span<const Instr32> instrs) const {
    EvalMultiple m = evaluate_multiple(instrs);
    PermPair first = m.perms.front();
    return EvalResult{std::move(m.true_back_state), first.front_perm, first.back_perm, std::move(m.state)};
}

uint64_t Evaluator::initial_key() const {
    PermPairs perms;
    return key_multiple({}, perms);
}

uint64_t Evaluator::key_multiple(std::span<const Instr32> instrs, PermPairs& perms) const {
    if (nqubits_ > kMaxFastQubits) {
        EvalMultiple m = evaluate_multiple_reference(instrs);
        perms = std::move(m.perms);
        return m.true_back_state.hash_value();
    }
    return dispatch(nqubits_, [&](auto engine) {
        using E = decltype(engine);
        double tre[E::L], tim[E::L], fre[E::L], fim[E::L];
        return E::key_multiple(*this, instrs, perms, tre, tim, fre, fim);
    });
}

uint64_t Evaluator::naive_key(std::span<const Instr32> instrs) const {
    if (nqubits_ > kMaxFastQubits) {
        StateVec s = backtrack_state_;
        for (const Instr32& ins : instrs) apply(s, ins.qargs.as_slice(), ins.gate);
        s.normalize_arg();
        return s.hash_value();
    }
    return dispatch(nqubits_, [&](auto engine) { return decltype(engine)::naive_key(*this, instrs); });
}

EvalMultiple Evaluator::evaluate_multiple_reference(std::span<const Instr32> instrs) const {
    const uint32_t n = initial_state_.nqubits();
    StateVec state = initial_state_;
    for (const Instr32& ins : instrs) apply(state, ins.qargs.as_slice(), ins.gate);
    state.normalize_arg();
    OrderInfo oi = get_orderinfo(state);
    std::optional<StateVec> true_back_state;
    PermPairs perms;
    reserve_state_vec_cache(n);
    for (Permut32 back_perm_inv : oi.as_perms()) {
        Permut32 back_perm = back_perm_inv.inv();
        StateVec backstate = backtrack_state_;
        apply_permutation(backstate, back_perm_inv);
        for (std::size_t k = instrs.size(); k-- > 0;) {
            Instr32 adj = instrs[k].adjoint();
            apply(backstate, adj.qargs.as_slice(), adj.gate);
        }
        backstate.normalize_arg();
        auto [front_perm, front_eq] = get_orderinfo(backstate).as_bits();
        if (front_eq != 0) panic_front_perm();
        apply_permutation(backstate, front_perm.inv());
        if (!true_back_state) {
            true_back_state = std::move(backstate);
            perms.push_back(PermPair{front_perm, back_perm});
        } else {
            auto c = backstate <=> *true_back_state;
            if (c < 0) {
                true_back_state = std::move(backstate);
                perms.clear();
                perms.push_back(PermPair{front_perm, back_perm});
            } else if (c == 0) {
                perms.push_back(PermPair{front_perm, back_perm});
            }
        }
    }
    return EvalMultiple{std::move(*true_back_state), std::move(perms), std::move(state)};
}

bool operator==(const Evaluator& a, const Evaluator& b) {
    return a.initial_state_ == b.initial_state_ && a.backtrack_state_ == b.backtrack_state_;
}

}  // namespace tolvane
