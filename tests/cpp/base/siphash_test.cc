#include "core/base/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../test_support.h"

namespace tolvane {
namespace {

using namespace test_support;

// Reference vectors of SipHash-1-3 with key 00..0f over inputs 00, 00 01, ... (the first eight entries).
TEST(SipHash13, ReferenceVectorsWithSequentialKey) {
    const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    const uint64_t expected[] = {0xabac0158050fc4dcULL, 0xc9f49bf37d57ca93ULL, 0x82cb9b024dc7d44dULL,
                                 0x8bf80ab8e7ddf7fbULL, 0xcf75576088d38328ULL, 0xdef9d52f49533b67ULL,
                                 0xc50d2b50c59f22a7ULL, 0xd3927d989bb11140ULL};
    std::vector<uint8_t> msg;
    for (int n = 0; n < 8; ++n) {
        SipHasher13 h(k0, k1);
        h.write(msg.data(), msg.size());
        EXPECT_EQ(h.finish(), expected[n]) << "length " << n;
        msg.push_back(static_cast<uint8_t>(n));
    }
}

TEST(SipHash13, StreamingEqualsOneShot) {
    std::vector<uint8_t> bytes(37);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    SipHasher13 h;
    h.write(bytes.data(), 3);
    h.write_u8(bytes[3]);
    h.write(bytes.data() + 4, 20);
    h.write(bytes.data() + 24, 13);
    EXPECT_EQ(h.finish(), siphash13(bytes.data(), bytes.size()));
}

TEST(SipHash13, IntegersAreLittleEndianAndTextEndsWithFF) {
    SipHasher13 a;
    a.write_u64(0x0102030405060708ULL);
    a.write_str("h");
    const uint8_t raw[] = {8, 7, 6, 5, 4, 3, 2, 1, 'h', 0xFF};
    EXPECT_EQ(a.finish(), siphash13(raw, sizeof raw));
}

// The word hasher must agree with the streaming one for every message length, including the empty one
// and lengths whose byte count wraps the length byte of the last block (32 words = 256 bytes).
TEST(SipHash13, WordHasherEqualsStreamingWords) {
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (std::size_t n = 0; n <= 40; ++n) {
        SipHasher13 bytes;
        SipWordHasher13 words;
        uint64_t w = x;
        for (std::size_t i = 0; i < n; ++i) {
            w = w * 6364136223846793005ULL + 1442695040888963407ULL;
            bytes.write_u64(w);
            words.write_u64(w);
        }
        EXPECT_EQ(words.finish(), bytes.finish()) << n << " words";
    }
}

TEST(SipHash13, PythonHashFixup) {
    EXPECT_EQ(python_hash(UINT64_MAX), -2);
    EXPECT_EQ(python_hash(UINT64_MAX - 1), -2);
    EXPECT_EQ(python_hash(5), 5);
}

}  // namespace
}  // namespace tolvane
