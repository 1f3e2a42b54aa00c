#pragma once
/// Streaming SipHash-1-3 with both keys zero: the stable hash of every value that has one.
/// Integers are fed little-endian; a text is its UTF-8 bytes followed by one 0xFF byte;
/// a list is prefixed by its length as a 64-bit number.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

namespace siphash_detail {

inline constexpr uint64_t kInit0 = 0x736f6d6570736575ULL;
inline constexpr uint64_t kInit1 = 0x646f72616e646f6dULL;
inline constexpr uint64_t kInit2 = 0x6c7967656e657261ULL;
inline constexpr uint64_t kInit3 = 0x7465646279746573ULL;

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

/// One SipRound.
constexpr void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

/// One compression round over the message word m (c = 1).
constexpr void compress(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3, uint64_t m) {
    v3 ^= m;
    round(v0, v1, v2, v3);
    v0 ^= m;
}

/// The last block (the message length's low byte on top of the `tail` bytes) and d = 3 final rounds.
constexpr uint64_t finalize(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t length, uint64_t tail) {
    compress(v0, v1, v2, v3, ((length & 0xFF) << 56) | tail);
    v2 ^= 0xFF;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace siphash_detail

class SipHasher13 {
  public:
    SipHasher13() : SipHasher13(0, 0) {}
    SipHasher13(uint64_t k0, uint64_t k1);

    void write(const void* data, std::size_t len);
    void write_u8(uint8_t v) { write(&v, 1); }
    void write_u16(uint16_t v);
    void write_u32(uint32_t v);
    void write_u64(uint64_t v);
    /// Sizes and list lengths are 64-bit.
    void write_usize(uint64_t v) { write_u64(v); }
    void write_str(std::string_view s);
    uint64_t finish() const;

  private:
    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;      // unprocessed bytes, little-endian
    std::size_t ntail_ = 0;  // how many bytes are in tail_
    std::size_t length_ = 0;
};

/// SipHash-1-3 with both keys zero over a message of whole 64-bit words: the same result as `SipHasher13`
/// fed the same words with `write_u64`, without its byte buffering. Inline, for hot loops such as the
/// state hash that keys every circuit of the search.
class SipWordHasher13 {
  public:
    void write_u64(uint64_t m) {
        siphash_detail::compress(v0_, v1_, v2_, v3_, m);
        length_ += 8;
    }
    void write_usize(uint64_t v) { write_u64(v); }
    uint64_t finish() const { return siphash_detail::finalize(v0_, v1_, v2_, v3_, length_, 0); }

  private:
    uint64_t v0_ = siphash_detail::kInit0;
    uint64_t v1_ = siphash_detail::kInit1;
    uint64_t v2_ = siphash_detail::kInit2;
    uint64_t v3_ = siphash_detail::kInit3;
    uint64_t length_ = 0;
};

/// A 64-bit hash as Python sees it: read as signed, -1 becoming -2.
inline int64_t python_hash(uint64_t h) {
    int64_t s = static_cast<int64_t>(h);
    return s == -1 ? -2 : s;
}

}  // namespace tolvane
