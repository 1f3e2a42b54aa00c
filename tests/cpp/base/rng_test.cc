#include "core/base/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

TEST(ChaCha, QuarterRoundVector) {
    // RFC 8439 section 2.1.1.
    uint32_t a = 0x11111111, b = 0x01020304, c = 0x9b8d6f43, d = 0x01234567;
    chacha_quarter_round(a, b, c, d);
    EXPECT_EQ(a, 0xea2a92f4u);
    EXPECT_EQ(b, 0xcb1cf8ceu);
    EXPECT_EQ(c, 0x4581472eu);
    EXPECT_EQ(d, 0x5881c4bbu);
}

TEST(ChaCha, Block20Vector) {
    // RFC 8439 section 2.3.2: key 00 01 .. 1f, counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00.
    uint32_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = static_cast<uint32_t>(4 * i) | static_cast<uint32_t>(4 * i + 1) << 8 |
                 static_cast<uint32_t>(4 * i + 2) << 16 | static_cast<uint32_t>(4 * i + 3) << 24;
    const uint32_t words[4] = {1, 0x09000000, 0x4a000000, 0};
    uint32_t out[16];
    chacha_block(key, words, 20, out);
    const uint32_t expected[16] = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                                   0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                   0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ChaCha, GeneratorStreamMatchesZeroKeyKeystream) {
    // With an all-zero key, counter 0 and stream 0 the generator's words, each written out little-endian,
    // are the ChaCha20 keystream of RFC 8439 appendix A.1, test vector 1; 64-bit draws take them in pairs.
    const std::array<uint8_t, 64> expected = {
        0x76, 0xb8, 0xe0, 0xad, 0xa0, 0xf1, 0x3d, 0x90, 0x40, 0x5d, 0x6a, 0xe5, 0x53, 0x86, 0xbd, 0x28,
        0xbd, 0xd2, 0x19, 0xb8, 0xa0, 0x8d, 0xed, 0x1a, 0xa8, 0x36, 0xef, 0xcc, 0x8b, 0x77, 0x0d, 0xc7,
        0xda, 0x41, 0x59, 0x7c, 0x51, 0x57, 0x48, 0x8d, 0x77, 0x24, 0xe0, 0x3f, 0xb8, 0xd8, 0x4a, 0x37,
        0x6a, 0x43, 0xb8, 0xf4, 0x15, 0x18, 0xa1, 0x1c, 0xc3, 0x87, 0xb6, 0x69, 0xb2, 0xee, 0x65, 0x86};
    ChaCha20Rng g(std::array<uint8_t, 32>{});
    std::array<uint8_t, 64> got{};
    for (std::size_t i = 0; i < got.size(); i += 4) {
        const uint32_t w = g.next_u32();
        for (std::size_t k = 0; k < 4; ++k) got[i + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    EXPECT_EQ(got, expected);

    ChaCha20Rng w(std::array<uint8_t, 32>{});
    EXPECT_EQ(w.next_u32(), 0xade0b876u);
    EXPECT_EQ(w.next_u64(), 0xe56a5d40903df1a0ULL);  // bytes a0 f1 3d 90 then 40 5d 6a e5
}

// The two halves of a 64-bit draw are two consecutive words, low first, including across a refill.
TEST(ChaCha, U64DrawsTakeConsecutiveWords) {
    std::array<uint8_t, 32> seed{};
    for (std::size_t i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i * 11 + 1);
    ChaCha12Rng words(seed);
    std::vector<uint32_t> w(200);
    for (auto& x : w) x = words.next_u32();

    ChaCha12Rng mixed(seed);
    std::size_t pos = 0;
    EXPECT_EQ(mixed.next_u32(), w[pos++]);  // odd offset: a u64 later straddles the 64-word buffer
    while (pos + 2 <= 130) {
        const uint64_t v = mixed.next_u64();
        EXPECT_EQ(v, static_cast<uint64_t>(w[pos + 1]) << 32 | w[pos]) << "word " << pos;
        pos += 2;
    }
    EXPECT_EQ(mixed.next_u32(), w[pos]);
}

TEST(ChaCha, TwelveRoundsDifferFromTwenty) {
    ChaCha12Rng a(std::array<uint8_t, 32>{});
    ChaCha20Rng b(std::array<uint8_t, 32>{});
    EXPECT_NE(a.next_u64(), b.next_u64());
    // The 12-round stream follows from the block function directly.
    uint32_t key[8] = {};
    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t block[16];
    chacha_block(key, words, 12, block);
    ChaCha12Rng c(std::array<uint8_t, 32>{});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.next_u32(), block[i]);
    words[0] = 1;
    chacha_block(key, words, 12, block);
    EXPECT_EQ(c.next_u32(), block[0]);  // second block: counter 1
}

TEST(ChaCha, UniformFloatsUse53Bits) {
    ChaCha12Rng g(std::array<uint8_t, 32>{});
    ChaCha12Rng raw(std::array<uint8_t, 32>{});
    double lo = 1, hi = 0;
    for (int i = 0; i < 1000; ++i) {
        const double x = g.gen_f64();
        EXPECT_EQ(x, static_cast<double>(raw.next_u64() >> 11) / 9007199254740992.0);
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_LT(lo, 0.01);
    EXPECT_GT(hi, 0.99);
}

TEST(ChaCha, OsSeededGeneratorsDiffer) {
    std::set<uint64_t> firsts;
    for (int i = 0; i < 16; ++i) firsts.insert(ChaCha12Rng().next_u64());
    EXPECT_EQ(firsts.size(), 16u);
    uint8_t buf[64] = {};
    os_random_bytes(buf, sizeof buf);
    int nonzero = 0;
    for (uint8_t b : buf) nonzero += b != 0;
    EXPECT_GT(nonzero, 32);
}

// Tables made one after another on a thread get keys one apart in k0; another thread draws its own.
TEST(HashKeys, DistinctPerTableAndPerThread) {
    const HashKeys a = random_hash_keys(), b = random_hash_keys(), c = random_hash_keys();
    EXPECT_EQ(b.k0, a.k0 + 1);
    EXPECT_EQ(c.k0, a.k0 + 2);
    EXPECT_EQ(a.k1, b.k1);
    EXPECT_EQ(a.k1, c.k1);
    HashKeys other{};
    std::thread([&] { other = random_hash_keys(); }).join();
    EXPECT_NE(other.k1, a.k1);  // fresh OS entropy: equal only with probability 2^-64
}

}  // namespace
}  // namespace tolvane
