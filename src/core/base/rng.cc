#include "core/base/rng.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/error.h"

namespace tolvane {

namespace {

inline uint32_t rotl(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool urandom_bytes(uint8_t* p, std::size_t len) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (len > 0) {
        ssize_t r = ::read(fd, p, len);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ::close(fd);
            return false;
        }
        p += r;
        len -= static_cast<std::size_t>(r);
    }
    ::close(fd);
    return true;
}

}  // namespace

void chacha_quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    a += b;
    d ^= a;
    d = rotl(d, 16);
    c += d;
    b ^= c;
    b = rotl(b, 12);
    a += b;
    d ^= a;
    d = rotl(d, 8);
    c += d;
    b ^= c;
    b = rotl(b, 7);
}

void chacha_block(const uint32_t key[8], const uint32_t words12_15[4], int rounds, uint32_t out[16]) {
    uint32_t in[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
    for (int i = 0; i < 4; ++i) in[12 + i] = words12_15[i];
    uint32_t x[16];
    std::memcpy(x, in, sizeof x);
    for (int r = 0; r < rounds; r += 2) {
        chacha_quarter_round(x[0], x[4], x[8], x[12]);
        chacha_quarter_round(x[1], x[5], x[9], x[13]);
        chacha_quarter_round(x[2], x[6], x[10], x[14]);
        chacha_quarter_round(x[3], x[7], x[11], x[15]);
        chacha_quarter_round(x[0], x[5], x[10], x[15]);
        chacha_quarter_round(x[1], x[6], x[11], x[12]);
        chacha_quarter_round(x[2], x[7], x[8], x[13]);
        chacha_quarter_round(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) out[i] = x[i] + in[i];
}

void os_random_bytes(void* dest, std::size_t len) {
    auto* p = static_cast<uint8_t*>(dest);
    std::size_t left = len;
    while (left > 0) {
        ssize_t r = ::getrandom(p, left, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // no syscall (ENOSYS) or another failure: try the device
        p += r;
        left -= static_cast<std::size_t>(r);
    }
    if (left > 0 && !urandom_bytes(p, left)) throw Panic("could not read random bytes from the operating system");
}

HashKeys random_hash_keys() {
    thread_local HashKeys keys = [] {
        uint64_t words[2];
        os_random_bytes(words, sizeof words);
        return HashKeys{words[0], words[1]};
    }();
    const HashKeys out = keys;
    ++keys.k0;  // wraps on overflow like any unsigned counter
    return out;
}

template <int Rounds>
ChaChaRng<Rounds>::ChaChaRng() {
    std::array<uint8_t, 32> seed;
    os_random_bytes(seed.data(), seed.size());
    for (int i = 0; i < 8; ++i) key_[i] = load_le32(seed.data() + 4 * i);
}

template <int Rounds>
ChaChaRng<Rounds>::ChaChaRng(const std::array<uint8_t, 32>& seed, uint64_t stream) : stream_(stream) {
    for (int i = 0; i < 8; ++i) key_[i] = load_le32(seed.data() + 4 * i);
}

template <int Rounds>
void ChaChaRng<Rounds>::refill(std::size_t start_index) {
    for (std::size_t b = 0; b < kBufWords / 16; ++b) {
        const uint64_t ctr = counter_ + b;
        const uint32_t w[4] = {static_cast<uint32_t>(ctr), static_cast<uint32_t>(ctr >> 32),
                               static_cast<uint32_t>(stream_), static_cast<uint32_t>(stream_ >> 32)};
        chacha_block(key_, w, Rounds, buf_ + 16 * b);
    }
    counter_ += kBufWords / 16;
    index_ = start_index;
}

template <int Rounds>
uint64_t ChaChaRng<Rounds>::next_u64() {
    if (index_ + 1 < kBufWords) {
        const uint64_t lo = buf_[index_], hi = buf_[index_ + 1];
        index_ += 2;
        return hi << 32 | lo;
    }
    if (index_ >= kBufWords) {
        refill(2);
        return static_cast<uint64_t>(buf_[1]) << 32 | buf_[0];
    }
    // One word left: it is the low half, the first word of the next buffer the high half.
    const uint64_t lo = buf_[kBufWords - 1];
    refill(1);
    return static_cast<uint64_t>(buf_[0]) << 32 | lo;
}

template class ChaChaRng<12>;
template class ChaChaRng<20>;

}  // namespace tolvane
