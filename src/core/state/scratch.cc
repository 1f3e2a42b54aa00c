#include "core/state/scratch.h"

#include <string>
#include <vector>

namespace tolvane {

namespace {

/// The calling thread's pool: slot k holds a state of k qubits whose values nobody reads.
struct ScratchPool {
    std::vector<StateVec> slots;
    bool borrowed = false;
};

thread_local ScratchPool tls_pool;

/// Single-owner borrow of the pool; re-entrant use on one thread is a fault.
class PoolBorrow {
  public:
    PoolBorrow() : pool_(tls_pool) {
        if (pool_.borrowed) throw Panic("already borrowed: BorrowMutError");
        pool_.borrowed = true;
    }
    ~PoolBorrow() { pool_.borrowed = false; }
    PoolBorrow(const PoolBorrow&) = delete;
    PoolBorrow& operator=(const PoolBorrow&) = delete;
    ScratchPool* operator->() { return &pool_; }

  private:
    ScratchPool& pool_;
};

}  // namespace

void reserve_state_vec_cache(std::size_t size) {
    PoolBorrow pool;
    while (pool->slots.size() <= size)
        pool->slots.push_back(StateVec::zeros(static_cast<uint32_t>(pool->slots.size())));
}

void permute_amplitudes(const double* __restrict src_re, const double* __restrict src_im, std::size_t len,
                        Permut32 perm, double* __restrict dst_re, double* __restrict dst_im) {
    // perm.permut_bv(i) split by nibbles: image(i) = low[i & 15] | high[(i >> 4) & 15], so every index maps
    // independently. Beyond 8 qubits the 8-bit argument of permut_bv wraps, which the mask keeps.
    uint8_t low[16], high[16];
    const uint8_t n = perm.len();
    low[0] = high[0] = 0;
    for (unsigned i = 1; i < 16; ++i) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(i));
        const uint8_t lo_bit =
            k < n ? static_cast<uint8_t>(1u << perm.at_unchecked(static_cast<uint8_t>(k))) : uint8_t{0};
        const uint8_t hi_bit =
            k + 4 < n ? static_cast<uint8_t>(1u << perm.at_unchecked(static_cast<uint8_t>(k + 4))) : uint8_t{0};
        low[i] = static_cast<uint8_t>(low[i & (i - 1)] | lo_bit);
        high[i] = static_cast<uint8_t>(high[i & (i - 1)] | hi_bit);
    }
    for (std::size_t i = 0; i < len; ++i) {
        const std::size_t j = low[i & 15] | high[(i >> 4) & 15];
        dst_re[j] = src_re[i];
        dst_im[j] = src_im[i];
    }
}

void apply_permutation(StateVec& state, Permut32 perm) {
    PoolBorrow pool;
    const std::size_t n = state.nqubits();
    if (n >= pool->slots.size()) panic_index(pool->slots.size(), n);
    // Outside this precondition the index map is no bijection and the result would be silently wrong.
    if (perm.len() != n)
        panic_assert_eq("Permutation length must equal the state's qubit count", std::to_string(perm.len()),
                        std::to_string(n));
    // Words read unchecked from files or Python objects can name qubits the state does not have; the first
    // amplitude to move there is the one of the lowest such qubit, and it must not be written past the end.
    for (uint8_t k = 0; k < n; ++k) {
        const uint8_t image = perm.at_unchecked(k);
        if (image >= n) panic_index(state.len(), std::size_t{1} << image);
    }
    StateVec& slot = pool->slots[n];
    permute_amplitudes(state.re(), state.im(), state.len(), perm, slot.re(), slot.im());
    state.swap_amplitudes(slot);
}

}  // namespace tolvane
