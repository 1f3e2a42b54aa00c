#include "core/base/siphash.h"

#include <cstring>

namespace tolvane {

using siphash_detail::compress;
using siphash_detail::finalize;

SipHasher13::SipHasher13(uint64_t k0, uint64_t k1)
    : v0_(k0 ^ siphash_detail::kInit0),
      v1_(k1 ^ siphash_detail::kInit1),
      v2_(k0 ^ siphash_detail::kInit2),
      v3_(k1 ^ siphash_detail::kInit3) {}

void SipHasher13::write(const void* data, std::size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    length_ += len;
    std::size_t i = 0;
    if (ntail_ == 0) {
        // Whole words straight from the input: the common case for integers and state arrays.
        for (; i + 8 <= len; i += 8) {
            uint64_t m;
            std::memcpy(&m, p + i, 8);  // little-endian host
            compress(v0_, v1_, v2_, v3_, m);
        }
    }
    for (; i < len; ++i) {
        tail_ |= static_cast<uint64_t>(p[i]) << (8 * ntail_);
        if (++ntail_ == 8) {
            compress(v0_, v1_, v2_, v3_, tail_);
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

uint64_t SipHasher13::finish() const { return finalize(v0_, v1_, v2_, v3_, length_, tail_); }

}  // namespace tolvane
