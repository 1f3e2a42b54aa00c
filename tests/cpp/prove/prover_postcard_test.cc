#include "core/prove/prover_postcard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "prover_fixture.h"

namespace tolvane {
namespace {

using testing::panic_message;
using testing::small_eccs;
using testing::small_prover;

using Bytes = std::vector<uint8_t>;

std::string temp_path(const char* stem) {
    return std::string("/tmp/tolvane_prover_postcard_") + stem + "_" + std::to_string(getpid());
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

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

std::string read_error(const Bytes& b) {
    try {
        prover_from_postcard(b);
    } catch (const PostcardError& e) {
        return e.what();
    }
    return "<no error>";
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
        const IdentityCirc& id = std::get<0>(t);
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

TEST(ProverPostcard, DecodeErrors) {
    struct Case {
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Hit the end of buffer, expected more data"},
        {{1, 1, 1, 'h', 0x00}, "Hit the end of buffer, expected more data"},
        {{1, 1, 0x01, 0xC3}, "Tried to parse invalid utf-8"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         "Found a varint that didn't terminate. Is the usize too big for this platform?"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
         "Found a varint that didn't terminate. Is the usize too big for this platform?"},
        // A permutation word of more than 32 bits.
        {{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
         "Found a varint that didn't terminate. Is the usize too big for this platform?"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_error(c.bytes), c.message);
    EXPECT_EQ(panic_message([] {
                  prover_from_postcard(Bytes{1, 1, 3, 'f', 'o', 'o', 0, 0xFF, 0});
              }),
              "Failed to deserialize Gate16 from foo");
}

TEST(ProverPostcard, TruncatedAndRandomInputNeverCrash) {
    Bytes full = prover_to_postcard(small_prover());
    // Every prefix of the first part, then a stride through the rest.
    for (std::size_t n = 0; n < full.size(); n += n < 512 ? 1 : 97)
        ASSERT_EQ(read_error(Bytes(full.begin(), full.begin() + static_cast<long>(n))),
                  "Hit the end of buffer, expected more data")
            << n;
    std::mt19937_64 rng(12345);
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
        } catch (const PostcardError&) {
        } catch (const Panic& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Failed to deserialize Gate16 from ")) << e.what();
        }
    }
}

TEST(ProverPostcard, FileErrors) {
    std::string path = temp_path("empty");
    write_file(path, {});
    try {
        load_prover_postcard(path);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Failed to read postcard data: Hit the end of buffer, expected more data");
    }
    std::remove(path.c_str());
    try {
        load_prover_postcard("/nonexistent_dir_tolvane/x");
        ADD_FAILURE() << "no error";
    } catch (const OsError& e) {
        EXPECT_STREQ(e.what(), "Failed to open file: No such file or directory (os error 2)");
    }
    try {
        dump_prover_postcard(IdentityProver(), "/nonexistent_dir_tolvane/x");
        ADD_FAILURE() << "no error";
    } catch (const OsError& e) {
        EXPECT_STREQ(e.what(), "Failed to create file: No such file or directory (os error 2)");
    }
    if (access("/dev/full", W_OK) == 0) {
        try {
            dump_prover_postcard(IdentityProver(), "/dev/full");
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "Failed to write postcard data: The serialize buffer is full");
        }
    }
}

}  // namespace
}  // namespace tolvane
