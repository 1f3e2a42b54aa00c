#pragma once
// What the C++ tests share: readable failure output, short builders, the seeded generator and random
// circuits drawn from it, the reference hash of a byte string, the cells that shared lists reach, temporary
// files and folders, error capture, and a thread that contends for a lock. Free of GoogleTest (PrintTo is
// only the name it looks for), so that the benchmarks can use it too.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/alias_list.h"
#include "core/base/error.h"
#include "core/base/rng.h"
#include "core/base/siphash.h"
#include "core/circ/circuit.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"
#include "core/state/state_vec.h"

namespace tolvane {
// Readable failure output in GoogleTest's messages.
inline void PrintTo(Permut32 p, std::ostream* os) { *os << p.to_string(); }
inline void PrintTo(const Instr32& i, std::ostream* os) { *os << i.to_string(); }
inline void PrintTo(const Circ& c, std::ostream* os) { *os << c.to_string(); }
inline void PrintTo(const StateVec& s, std::ostream* os) { *os << s.to_string(); }
}  // namespace tolvane

namespace tolvane::test_support {

/// A one-qubit instruction (second slot empty), unchecked.
inline Instr32 I1(Gate16 g, uint8_t q) { return Instr32(g, QArgs16(q, QArgs16::EMPTY)); }
/// A two-qubit instruction, qubits in slot order, unchecked.
inline Instr32 I2(Gate16 g, uint8_t a, uint8_t b) { return Instr32(g, QArgs16(a, b)); }
inline Permut32 P(std::initializer_list<uint8_t> v) { return Permut32::from_iter(v); }
/// A circuit through the checked constructor.
inline Circ C(std::vector<Instr32> is, Permut32 perm) { return Circ::create(std::move(is), perm); }
inline Circ C(std::vector<Instr32> is, std::initializer_list<uint8_t> perm) { return C(std::move(is), P(perm)); }

/// The one seeded generator of the tests, so that every random case repeats from run to run: ChaCha12 keyed
/// by `seed` in little-endian order followed by zero bytes (a seed below 256 is the first key byte alone).
/// It passes wherever the core takes a ChaCha12Rng, and its call operator serves <random> and `rng() % n`.
class SeededRng : public ChaCha12Rng {
  public:
    using result_type = uint32_t;
    explicit SeededRng(uint64_t seed) : ChaCha12Rng(key(seed)) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }
    result_type operator()() { return next_u32(); }

  private:
    static std::array<uint8_t, 32> key(uint64_t seed) {
        std::array<uint8_t, 32> k{};
        for (std::size_t i = 0; i < 8; ++i) k[i] = static_cast<uint8_t>(seed >> (8 * i));
        return k;
    }
};

/// An evaluator of `nqubits` drawn from SeededRng(seed).
inline Evaluator seeded_evaluator(std::size_t nqubits, uint64_t seed) {
    SeededRng rng(seed);
    return Evaluator::from_random(nqubits, rng);
}

/// A random circuit of `len` instructions on `n` qubits that relabels nothing: each instruction is a gate of
/// `two` on two distinct qubits with chance 1 / two_every (when n > 1), else a gate of `one`.
inline Circ random_circuit(SeededRng& rng, uint8_t n, std::size_t len, std::span<const Gate16> one,
                           std::span<const Gate16> two, unsigned two_every) {
    std::vector<Instr32> is;
    for (std::size_t i = 0; i < len; ++i) {
        const uint8_t a = static_cast<uint8_t>(rng() % n);
        if (n > 1 && rng() % two_every == 0) {
            uint8_t b = static_cast<uint8_t>(rng() % (n - 1u));
            if (b >= a) ++b;
            is.push_back(I2(two[rng() % two.size()], a, b));
        } else {
            is.push_back(I1(one[rng() % one.size()], a));
        }
    }
    return C(std::move(is), Permut32::identity(n));
}

/// A random relabelling of `n` qubits.
inline Permut32 random_perm(SeededRng& rng, uint8_t n) {
    const std::span<const Permut32> row = Permut32::all(n);
    return row[rng() % row.size()];
}

/// SipHash-1-3 (keys zero) of `len` bytes, through the streaming hasher: what a value's hash must equal when
/// the test spells out the bytes it feeds.
inline uint64_t siphash13(const void* data, std::size_t len) {
    SipHasher13 h;
    h.write(data, len);
    return h.finish();
}

/// How many cells `lists` reach, each counted once (a cell is told by the address of its item): the cells an
/// arena must have handed out to build them, fewer than their summed lengths where they share tails.
template <class T>
std::size_t distinct_cells(const std::vector<AliasList<T>>& lists) {
    std::set<const T*> cells;
    for (const AliasList<T>& l : lists)
        for (const T& item : l) cells.insert(&item);
    return cells.size();
}

/// The cells that the circuits stored in `map` reach, each counted once.
inline std::size_t stored_cells(const RawECCs& map) {
    std::vector<InstrList> lists;
    for (const CircuitECC& c : map.classes())
        for (const CircTriple& t : c.circuits) lists.push_back(t.circ);
    return distinct_cells(lists);
}

/// The system's directory for temporary files.
inline std::string temp_dir() { return std::filesystem::temp_directory_path().string(); }

/// A new empty file in the temporary directory, `tolvane_<stem>_` and six random characters, made by mkstemp:
/// created exclusively under a name nobody can guess beforehand, so no other process (or link planted there)
/// shares it. The caller removes it.
inline std::string temp_path(const std::string& stem) {
    std::string path = temp_dir() + "/tolvane_" + stem + "_XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + path);
    ::close(fd);
    return path;
}

/// A new empty folder in the temporary directory, made by mkdtemp (as exclusive as temp_path's files) and
/// removed with all it holds when this goes out of scope: for names that must not exist yet (a file that the
/// code under test creates, a missing folder) and for files that belong together.
class TempDir {
  public:
    explicit TempDir(const std::string& stem) : path_(temp_dir() + "/tolvane_" + stem + "_XXXXXX") {
        if (::mkdtemp(path_.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }
    /// The path of `name` inside the folder; nothing is created.
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

/// The whole content of a file, read as bytes (empty when it cannot be opened).
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    const std::string content = read_file(path);
    return std::vector<uint8_t>(content.begin(), content.end());
}

/// Creates or truncates `path` and writes `content` to it.
inline void write_file(const std::string& path, std::string_view content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// Runs f and returns the whole message (NUL characters included) of the `E` it throws, or "<no panic>"
/// (for a Panic) or "<no error>" when it throws nothing. Any other exception passes through and fails the test.
template <class E, class F>
std::string error_text(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.message();
    }
    return std::is_same_v<E, Panic> ? "<no panic>" : "<no error>";
}

/// The message of the Panic that f throws, or "<no panic>": compare it with EXPECT_EQ for an exact stop, or
/// with EXPECT_NE against "<no panic>" where only the stop matters.
template <class F>
std::string panic_text(F&& f) {
    return error_text<Panic>(std::forward<F>(f));
}

/// How a reader call ends: "ok", its decode error ("value: ..."), a stop ("panic: ...") or any other
/// exception ("other: ...", which no reader may throw). Readers of the same bytes compare by it.
template <class F>
std::string read_outcome(F&& read) {
    try {
        read();
        return "ok";
    } catch (const ValueError& e) {
        return "value: " + e.message();
    } catch (const Panic& e) {
        return "panic: " + e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

/// A thread that contends for a lock the test holds: it runs `take` (which takes the lock, directly or through
/// an operation that does, and lets go again) and records when that returns. Release what it waits for before
/// it goes out of scope: it joins the thread there.
class Contender {
  public:
    explicit Contender(std::function<void()> take)
        : thread_([this, take = std::move(take)] {
              started_ = true;
              take();
              done_ = true;
          }) {}
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;
    ~Contender() {
        if (thread_.joinable()) thread_.join();
    }

    /// Whether `take` returned within `wait` of the thread's start. The start itself is awaited in full, so a
    /// thread that is slow to start never passes for one that waits at the lock.
    bool done_within(std::chrono::milliseconds wait) {
        while (!started_.load()) std::this_thread::yield();
        const auto until = std::chrono::steady_clock::now() + wait;
        while (!done_.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return done_.load();
    }

  private:
    std::atomic<bool> started_{false}, done_{false};
    std::thread thread_;  // last, so that the flags exist before it starts
};

}  // namespace tolvane::test_support
