#include "core/prove/prover_postcard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "../circ/circ_test_support.h"
#include "../test_support.h"
#include "prover_fixture.h"

namespace tolvane {
namespace {

using circ_test::longest_gate_text;
using namespace test_support;
using testing::small_eccs;
using testing::small_prover;

using Bytes = std::vector<uint8_t>;

IdentityCirc hh() {
    return IdentityCirc::unchecked(Circ::create(
        {Instr32(gates::H, QArgs16(0, 0xFF)), Instr32(gates::H, QArgs16(0, 0xFF))}, Permut32::identity(1)));
}

// The encoding of hh: 2 instructions, "h" with qubit 0 and an empty slot, then the word 0x01000000.
const Bytes kHH = {0x02, 0x01, 'h', 0x00, 0xFF, 0x01, 'h', 0x00, 0xFF, 0x80, 0x80, 0x80, 0x08};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Tables with their own random hashing keys are compared by lookup (each in its own table).
bool same_content(const IdentityProver& a, const IdentityProver& b) {
    if (a.assume != b.assume || a.proved.size() != b.proved.size() || a.circ_map.size() != b.circ_map.size())
        return false;
    for (const IdentityCirc& id : a.proved)
        if (!b.proved.contains(id)) return false;
    for (const auto& [key, rules] : a.circ_map) {
        auto it = b.circ_map.find(key);
        if (it == b.circ_map.end() || it->second != rules) return false;
    }
    return true;
}

std::string memory_outcome(const Bytes& b) {
    return read_outcome([&] { prover_from_postcard(b); });
}

std::string file_outcome(const Bytes& b) {
    const std::string path = temp_path("outcome");
    write_file(path, b);
    std::string result = read_outcome([&] { load_prover_postcard(path); });
    std::remove(path.c_str());
    return result;
}

std::string read_error(const Bytes& b) {
    return error_text<ValueError>([&] { prover_from_postcard(b); });
}

TEST(ProverPostcard, ExactBytes) {
    EXPECT_EQ(prover_to_postcard(IdentityProver()), (Bytes{0, 0, 0}));
    IdentityProver p;
    p.assume.push_back(hh());
    p.proved.insert(hh());
    p.circ_map[Circ({}, Permut32::identity(1))] = {hh().inner()};
    Bytes want = cat({{1}, kHH, {1}, kHH, {1}, {0x00, 0x80, 0x80, 0x80, 0x08}, {1}, kHH});
    EXPECT_EQ(prover_to_postcard(p), want);
    IdentityProver back = prover_from_postcard(want);
    EXPECT_TRUE(same_content(back, p));
}

TEST(ProverPostcard, FileRoundTripKeepsContentAndAnswers) {
    const IdentityProver& p = small_prover();
    std::string path = temp_path("roundtrip");
    dump_prover_postcard(p, path);
    IdentityProver q = load_prover_postcard(path);
    std::remove(path.c_str());
    EXPECT_TRUE(same_content(q, p));
    for (const auto& t : to_identity_circuits(small_eccs())) {
        const IdentityCirc& id = t.identity;
        EXPECT_EQ(q.prove_identity(id, 3, 10000), p.prove_identity(id, 3, 10000)) << id.to_string();
    }
    EXPECT_EQ(q.par_apply_rules(p.assume.back(), 2), p.par_apply_rules(p.assume.back(), 2));
}

TEST(ProverPostcard, RepeatsCollapseAndTrailingBytesAreIgnored) {
    IdentityProver e = prover_from_postcard(Bytes{0, 0, 0, 0xDE, 0xAD});
    EXPECT_TRUE(e.assume.empty() && e.proved.empty() && e.circ_map.empty());
    Bytes key = {0x00, 0x80, 0x80, 0x80, 0x08};
    Bytes b = cat({{2}, kHH, kHH, {2}, kHH, kHH, {2}, key, {1}, kHH, key, {0}});
    IdentityProver p = prover_from_postcard(b);
    EXPECT_EQ(p.assume.size(), 2u);  // a list keeps repeats
    EXPECT_EQ(p.proved.size(), 1u);
    ASSERT_EQ(p.circ_map.size(), 1u);
    EXPECT_TRUE(p.circ_map.begin()->second.empty());  // the later list wins
}

// A prover assuming one identity of one instruction with the gate text `text`, followed by plenty of
// data, so that only the text's length can stop a reader.
Bytes long_text_file(const std::string& text) {
    PostcardWriter w;
    w.write_len(1);
    w.write_len(1);
    w.write_str(text);
    w.write_u8(0);
    w.write_u8(0xFF);
    w.write_u32(0);
    Bytes b = w.bytes();
    b.resize(b.size() + 3 * kPostcardBufferSize, 0);
    return b;
}

// Bytes in memory and a file with the same bytes end alike: the reader's message or the gate stop.
TEST(ProverPostcard, DecodeErrorsAlikeFromMemoryAndFile) {
    const std::string end = "value: Failed to read postcard data: Hit the end of buffer, expected more data";
    const std::string varint =
        "value: Failed to read postcard data: Found a varint that didn't terminate. Is the usize too big for this "
        "platform?";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"empty", {}, end},
        {"truncated qubits", {1, 1, 1, 'h', 0x00}, end},
        {"truncated after a whole circuit", cat({{2}, kHH}), end},
        {"gate text not UTF-8",
         {1, 1, 0x01, 0xC3},
         "value: Failed to read postcard data: Tried to parse invalid utf-8"},
        {"count varint of 11 bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, varint},
        {"count varint above 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, varint},
        {"permutation word above 32 bits", {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, varint},
        // The largest counts the encoding allows, in each position, followed by too little data: the
        // reader must run out of input, not try to make room for the count first.
        {"huge assume count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, end},
        {"huge rule table count", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0}, end},
        {"huge rule count", {0, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, end},
        {"huge assume and instruction counts",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         end},
        {"unknown gate text", {1, 1, 3, 'f', 'o', 'o', 0, 0xFF, 0}, "panic: Failed to deserialize Gate16 from foo"},
        {"trailing bytes", {0, 0, 0, 0xDE, 0xAD}, "ok"},
        // Both readers take a gate text of up to 8192 bytes, the longest the gate table holds, and no longer.
        {"gate text at the scratch size", long_text_file(longest_gate_text()), "ok"},
        {"gate text one byte over", long_text_file(longest_gate_text() + "a"), end},
        {"gate text well over", long_text_file(std::string(5 * kPostcardBufferSize, 'a')), end},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memory_outcome(c.bytes), c.outcome) << c.what;
        EXPECT_EQ(file_outcome(c.bytes), c.outcome) << c.what;
    }
}

TEST(ProverPostcard, TruncatedAndRandomInputNeverCrash) {
    Bytes full = prover_to_postcard(small_prover());
    // Every prefix of the first part, then a stride through the rest.
    for (std::size_t n = 0; n < full.size(); n += n < 512 ? 1 : 97)
        ASSERT_EQ(read_error(Bytes(full.begin(), full.begin() + static_cast<long>(n))),
                  "Failed to read postcard data: Hit the end of buffer, expected more data")
            << n;
    SeededRng rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes b(rng() % 48);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        // Bias towards structurally plausible starts: small counts and the gate text "h".
        if (round % 2 == 0 && b.size() > 4) {
            b[0] = static_cast<uint8_t>(rng() % 3);
            b[1] = 1;
            b[2] = 1;
            b[3] = 'h';
        }
        try {
            prover_from_postcard(b);
        } catch (const ValueError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Failed to read postcard data: ")) << e.what();
        } catch (const Panic& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Failed to deserialize Gate16 from ")) << e.what();
        }
    }
}

TEST(ProverPostcard, FileErrors) {
    std::string path = temp_path("empty");
    write_file(path, Bytes{});
    EXPECT_EQ(error_text<ValueError>([&] { load_prover_postcard(path); }),
              "Failed to read postcard data: Hit the end of buffer, expected more data");
    std::remove(path.c_str());
    const TempDir dir("prover_postcard_errors");
    EXPECT_EQ(error_text<OsError>([&] { load_prover_postcard(dir / "no_such_dir/x"); }),
              "Failed to open file: No such file or directory (os error 2)");
    EXPECT_EQ(error_text<OsError>([&] { dump_prover_postcard(IdentityProver(), dir / "no_such_dir/x"); }),
              "Failed to create file: No such file or directory (os error 2)");
    // A NUL byte would cut the path short at the system call: refused, and nothing is created.
    const std::string nul_path = dir / "nul";
    EXPECT_EQ(
        error_text<OsError>([&] { dump_prover_postcard(IdentityProver(), nul_path + std::string(1, '\0') + ".bin"); }),
        "Failed to create file: file name contained an unexpected NUL byte");
    EXPECT_NE(access(nul_path.c_str(), F_OK), 0);
    write_file(nul_path, Bytes{0, 0, 0});
    EXPECT_EQ(error_text<OsError>([&] { load_prover_postcard(nul_path + std::string(1, '\0') + "x"); }),
              "Failed to open file: file name contained an unexpected NUL byte");
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(error_text<ValueError>([&] { dump_prover_postcard(IdentityProver(), "/dev/full"); }),
                  "Failed to write postcard data: The serialize buffer is full");
    }
}

// Mutants of a real prover file, read through the file reader for a fixed time budget. Every input
// must end in a prover, a decode error or the unknown-gate stop (never a crash, an allocation
// failure or any other exception), the in-memory decoder must end alike, and a prover that decodes
// must survive a write and a re-read unchanged.
TEST(ProverPostcard, FileReaderFuzzedWithMutatedFiles) {
    // A base file larger than the read buffer, so values straddle buffer refills. The tables are
    // written in sorted order so that the mutants, and so the outcomes of the first rounds, are the
    // same in every run.
    const IdentityProver& src = small_prover();
    const std::set<IdentityCirc> proved(src.proved.begin(), src.proved.end());
    const std::map<Circ, std::vector<Circ>> rules(src.circ_map.begin(), src.circ_map.end());
    PostcardWriter w;
    w.write_len(src.assume.size() + 3 * proved.size());
    for (const IdentityCirc& id : src.assume) id.circ().write_postcard(w);
    for (int k = 0; k < 3; ++k)
        for (const IdentityCirc& id : proved) id.circ().write_postcard(w);
    w.write_len(proved.size());
    for (const IdentityCirc& id : proved) id.circ().write_postcard(w);
    w.write_len(rules.size());
    for (const auto& [key, list] : rules) {
        key.write_postcard(w);
        w.write_len(list.size());
        for (const Circ& c : list) c.write_postcard(w);
    }
    const Bytes base = w.bytes();
    ASSERT_GT(base.size(), 2 * kPostcardBufferSize);
    ASSERT_TRUE(same_content(prover_from_postcard(base), [&] {
        IdentityProver want = src;
        for (int k = 0; k < 3; ++k) want.assume.insert(want.assume.end(), proved.begin(), proved.end());
        return want;
    }()));

    const std::string path = temp_path("fuzz");
    SeededRng rng(20240611);
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };
    const uint8_t interesting[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, 'h', 'x', 0x08, 0x18};

    // A fixed number of rounds first (so every outcome below is reached whatever the machine's
    // speed), then as many as the time budget allows.
    constexpr std::size_t kMinRounds = 400;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    std::size_t rounds = 0, decoded = 0, decode_errors = 0, gate_stops = 0;
    while (rounds < kMinRounds || (std::chrono::steady_clock::now() < deadline && rounds < 200000)) {
        ++rounds;
        Bytes b = base;
        for (int m = 0, nmut = 1 + static_cast<int>(rng() % 4); m < nmut; ++m) {
            std::size_t at = pick(b.size() + 1);
            switch (rng() % 7) {
                case 0:  // flip one bit
                    if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    break;
                case 1:  // an interesting byte
                    if (!b.empty()) b[pick(b.size())] = interesting[rng() % std::size(interesting)];
                    break;
                case 2:  // truncate
                    b.resize(at);
                    break;
                case 3:  // insert random bytes
                    for (std::size_t k = 0, n = 1 + pick(8); k < n; ++k)
                        b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
                    break;
                case 4: {  // delete a range
                    std::size_t n = std::min<std::size_t>(1 + pick(16), b.size() - std::min(at, b.size()));
                    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                    break;
                }
                case 5: {  // copy a chunk elsewhere
                    if (b.empty()) break;
                    std::size_t from = pick(b.size());
                    std::size_t n = std::min<std::size_t>(1 + pick(64), b.size() - from);
                    Bytes chunk(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
                    b.insert(b.begin() + static_cast<long>(std::min(at, b.size())), chunk.begin(), chunk.end());
                    break;
                }
                default:  // a long varint: continuation bytes
                    for (std::size_t k = 0, n = 1 + pick(12); k < n && at + k < b.size(); ++k) b[at + k] = 0xFF;
                    break;
            }
        }
        write_file(path, b);
        try {
            IdentityProver p = load_prover_postcard(path);
            ++decoded;
            IdentityProver mem = prover_from_postcard(b);
            ASSERT_TRUE(same_content(p, mem)) << "file and memory decoders disagree, round " << rounds;
            ASSERT_TRUE(same_content(prover_from_postcard(prover_to_postcard(p)), p)) << "round " << rounds;
        } catch (const ValueError& e) {
            ++decode_errors;
            const std::string msg = e.what();
            ASSERT_EQ(memory_outcome(b), "value: " + msg) << "round " << rounds;
            ASSERT_TRUE(msg == "Failed to read postcard data: Hit the end of buffer, expected more data" ||
                        msg ==
                            "Failed to read postcard data: Found a varint that didn't terminate. Is the usize "
                            "too big for this platform?" ||
                        msg == "Failed to read postcard data: Tried to parse invalid utf-8")
                << msg;
        } catch (const Panic& e) {
            ++gate_stops;
            ASSERT_TRUE(std::string(e.what()).starts_with("Failed to deserialize Gate16 from ")) << e.what();
            ASSERT_EQ(memory_outcome(b), "panic: " + e.message()) << "round " << rounds;
        }
    }
    std::remove(path.c_str());
    RecordProperty("rounds", static_cast<int>(rounds));
    RecordProperty("decoded", static_cast<int>(decoded));
    // Every outcome was reached.
    EXPECT_GT(decoded, 0u);
    EXPECT_GT(decode_errors, 0u);
    EXPECT_GT(gate_stops, 0u);
}

// A gate no file may name is refused wherever it sits in the prover, deep in the value and at a later
// instruction of its circuit, before the file is touched.
TEST(ProverPostcard, AGateNoFileMayNameIsRefusedWhereverItSits) {
    using circ_test::shadowed_h;
    const Gate16 g = shadowed_h();
    const Circ tail = C({I1(gates::H, 0), I1(gates::X, 0), I1(g, 0)}, {0});
    ASSERT_FALSE(small_prover().circ_map.empty());
    const Circ some_key = small_prover().circ_map.begin()->first;

    struct Case {
        const char* where;
        std::function<void(IdentityProver&)> place;
    };
    const Case cases[] = {
        {"proved only", [&](IdentityProver& p) { p.proved.insert(IdentityCirc::from_circ_unverified(tail)); }},
        {"a rule table key", [&](IdentityProver& p) { p.circ_map[tail] = {C({I1(gates::H, 0)}, {0})}; }},
        {"a rule of an existing key", [&](IdentityProver& p) { p.circ_map[some_key].push_back(tail); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        IdentityProver p = small_prover();
        c.place(p);
        circ_test::expect_refused_before_opening([&](const std::string& path) { dump_prover_postcard(p, path); },
                                                 circ_test::refusal(g, gates::H));
    }
}

}  // namespace
}  // namespace tolvane
