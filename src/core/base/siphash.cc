#include "core/base/siphash.h"

#include <cstring>

namespace tolvane {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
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

}  // namespace

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::write(const void* data, std::size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    length_ += len;
    std::size_t i = 0;
    if (ntail_ == 0) {
        // Whole words straight from the input: the common case for integers and state arrays.
        for (; i + 8 <= len; i += 8) {
            uint64_t m;
            std::memcpy(&m, p + i, 8);  // little-endian host
            v3_ ^= m;
            round(v0_, v1_, v2_, v3_);
            v0_ ^= m;
        }
    }
    for (; i < len; ++i) {
        tail_ |= static_cast<uint64_t>(p[i]) << (8 * ntail_);
        if (++ntail_ == 8) {
            v3_ ^= tail_;
            round(v0_, v1_, v2_, v3_);
            v0_ ^= tail_;
            tail_ = 0;
            ntail_ = 0;
        }
    }
}

void SipHasher13::write_u16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    write(b, 2);
}

void SipHasher13::write_u32(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    write(b, 4);
}

void SipHasher13::write_u64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    write(b, 8);
}

void SipHasher13::write_str(std::string_view s) {
    write(s.data(), s.size());
    write_u8(0xFF);
}

uint64_t SipHasher13::finish() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    uint64_t b = (static_cast<uint64_t>(length_ & 0xFF) << 56) | tail_;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xFF;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(const void* data, std::size_t len) {
    SipHasher13 h;
    h.write(data, len);
    return h.finish();
}

}  // namespace tolvane
