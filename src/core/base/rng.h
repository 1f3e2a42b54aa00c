#pragma once
/// ChaCha12 random generator seeded from the operating system: 32-byte key, 64-bit block counter and
/// 64-bit stream id, output read as 32-bit words from a buffer of four blocks (the layout of the common
/// Rust ChaCha12 generator, so 64-bit draws take two consecutive words, low word first).
/// Creating one costs one getrandom call; no block is computed until the first draw.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvane {

/// One ChaCha block: state = constants, key[8], words12_15 (counter / nonce words), `rounds` rounds
/// (20 for ChaCha20, 12 for ChaCha12), then the input added; the 16 output words.
void chacha_block(const uint32_t key[8], const uint32_t words12_15[4], int rounds, uint32_t out[16]);

/// The quarter round on four words, in place.
void chacha_quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d);

/// Fills `len` bytes from the operating system (getrandom, /dev/urandom as a fallback). Throws
/// tolvane::Panic when no source works.
void os_random_bytes(void* dest, std::size_t len);

/// The two keys of one randomly keyed hash table.
struct HashKeys {
    uint64_t k0, k1;
};

/// Keys for a new hash table. The first call on a thread draws both keys from the operating system;
/// every later call on that thread returns them with `k0` one higher than the call before. So each
/// table has keys of its own (and iteration orders differ between runs) while a system call is paid
/// once per thread, not once per table, which matters for code that makes many short-lived tables.
HashKeys random_hash_keys();

template <int Rounds>
class ChaChaRng {
  public:
    static constexpr std::size_t kBufWords = 64;  // four blocks

    /// Seeded from the operating system.
    ChaChaRng();
    /// Deterministic seed (tests, reproducible tools): key bytes little-endian, counter 0, stream 0.
    explicit ChaChaRng(const std::array<uint8_t, 32>& seed, uint64_t stream = 0);

    uint32_t next_u32() {
        if (index_ >= kBufWords) refill(0);
        return buf_[index_++];
    }
    uint64_t next_u64();

    /// Uniform on [0, 1) with 53 random bits: (next_u64() >> 11) * 2^-53.
    double gen_f64() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

  private:
    void refill(std::size_t start_index);
    uint32_t key_[8];
    uint64_t counter_ = 0;  // counter of the next block to generate
    uint64_t stream_ = 0;
    std::size_t index_ = kBufWords;  // next unread word; kBufWords means the buffer is exhausted
    uint32_t buf_[kBufWords];
};

using ChaCha12Rng = ChaChaRng<12>;
using ChaCha20Rng = ChaChaRng<20>;

extern template class ChaChaRng<12>;
extern template class ChaChaRng<20>;

}  // namespace tolvane
