#pragma once
/// Streaming SipHash-1-3 with both keys zero: the stable hash of every value that has one.
/// Integers are fed little-endian; a text is its UTF-8 bytes followed by one 0xFF byte;
/// a list is prefixed by its length as a 64-bit number.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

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
    uint64_t tail_ = 0;     // unprocessed bytes, little-endian
    std::size_t ntail_ = 0; // how many bytes are in tail_
    std::size_t length_ = 0;
};

/// The hash of a whole byte string (equal to CPython's hash(bytes) with PYTHONHASHSEED=0 before the -1 fix-up).
uint64_t siphash13(const void* data, std::size_t len);

/// A 64-bit hash as Python sees it: read as signed, -1 becoming -2.
inline int64_t python_hash(uint64_t h) {
    int64_t s = static_cast<int64_t>(h);
    return s == -1 ? -2 : s;
}

}  // namespace tolvane
