#include "core/search/eccs_postcard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../circ/circ_test_support.h"
#include "../test_support.h"
#include "core/base/error.h"
#include "core/base/postcard.h"
#include "core/circ/gate.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

using namespace test_support;

ECCs searched_set() {
    Evaluator ev = seeded_evaluator(2, 31);
    return bfs_generate(ev, {gates::H, gates::T, gates::CX}, 3).first.simplify();
}

std::string read_error(std::span<const uint8_t> bytes) {
    return error_text<ValueError>([&] { eccs_from_postcard(bytes); });
}

TEST(EccsPostcard, ExactBytes) {
    EXPECT_EQ(eccs_to_postcard(ECCs({}, 3)), (std::vector<uint8_t>{0x00, 0x03}));
    ECC e({EccCircuit{{I1(gates::H, 3)}, P({0, 2, 1})}});
    EXPECT_EQ(eccs_to_postcard(ECCs({e}, 3)),
              (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x01, 'h', 0x03, 0xFF, 0xD0, 0x80, 0x80, 0x18, 0x03}));
}

TEST(EccsPostcard, RoundTripInMemoryAndOnDisk) {
    ECCs s = searched_set();
    ASSERT_GT(s.size(), 5u);
    std::vector<uint8_t> bytes = eccs_to_postcard(s);
    EXPECT_EQ(eccs_from_postcard(bytes), s);
    // Trailing bytes are ignored.
    std::vector<uint8_t> more = bytes;
    more.insert(more.end(), {0xFF, 0xFF, 0x00});
    EXPECT_EQ(eccs_from_postcard(more), s);

    const std::string path = temp_path("eccs_postcard");
    dump_eccs_postcard(s, path);
    EXPECT_EQ(load_eccs_postcard(path), s);
    std::remove(path.c_str());
    // An empty class is read without complaint.
    ECCs odd({ECC()}, 7);
    EXPECT_EQ(eccs_from_postcard(eccs_to_postcard(odd)), odd);
}

TEST(EccsPostcard, DecodeErrors) {
    const std::string end = "Failed to read postcard data: Hit the end of buffer, expected more data";
    const std::string varint =
        "Failed to read postcard data: Found a varint that didn't terminate. Is the usize too big for this platform?";
    EXPECT_EQ(read_error(std::vector<uint8_t>{}), end);
    EXPECT_EQ(read_error(std::vector<uint8_t>{0x00}), end);
    // Eleven continuation bytes, and a tenth byte above 1.
    EXPECT_EQ(read_error(std::vector<uint8_t>(11, 0x80)), varint);
    std::vector<uint8_t> big(9, 0xFF);
    big.push_back(0x02);
    EXPECT_EQ(read_error(big), varint);
    // A permutation word above 32 bits.
    std::vector<uint8_t> perm{0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00};
    EXPECT_EQ(read_error(perm), varint);
    // A gate text that is not UTF-8.
    std::vector<uint8_t> utf{0x01, 0x01, 0x01, 0x01, 0xC3, 0x28, 0x00, 0x00, 0x00};
    EXPECT_EQ(read_error(utf), "Failed to read postcard data: Tried to parse invalid utf-8");
    // A huge count with nothing behind it only runs into the end (never reserves).
    std::vector<uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(read_error(huge), end);
    // Unknown gate names stop with a panic.
    std::vector<uint8_t> unknown{0x01, 0x01, 0x01, 0x03, 'z', 'z', 'z', 0x00, 0xFF, 0x00, 0x00};
    EXPECT_EQ(panic_text([&] { eccs_from_postcard(unknown); }), "Failed to deserialize Gate16 from zzz");
    // The message keeps the whole text: cut at the NUL it would name the gate "cx", which exists.
    std::vector<uint8_t> nul{0x01, 0x01, 0x01, 0x05, 'c', 'x', 0x00, 'z', 'z', 0x00, 0xFF, 0x00, 0x00};
    EXPECT_EQ(panic_text([&] { eccs_from_postcard(nul); }),
              std::string("Failed to deserialize Gate16 from cx\0zz", 39));
}

// A set of one class of one circuit of one instruction with the gate text `text`, followed by plenty of
// data, so that only the text's length can stop a reader.
std::vector<uint8_t> long_text_set(const std::string& text) {
    PostcardWriter w;
    for (int count = 0; count < 3; ++count) w.write_len(1);  // classes, circuits, instructions
    w.write_str(text);
    w.write_u8(0);
    w.write_u8(0xFF);
    w.write_u32(0);
    w.write_usize(1);
    std::vector<uint8_t> b = w.bytes();
    b.resize(b.size() + 3 * kPostcardBufferSize, 0);
    return b;
}

// Bytes in memory and a file with the same bytes end alike: the reader's message or the gate stop.
TEST(EccsPostcard, DecodeErrorsAlikeFromMemoryAndFile) {
    using test_support::read_outcome;
    const std::string end = "value: Failed to read postcard data: Hit the end of buffer, expected more data";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"empty", {}, end},
        {"truncated qubits", {1, 1, 1, 1, 'h', 0x00}, end},
        {"gate text not UTF-8",
         {1, 1, 1, 1, 0xC3, 0, 0xFF, 0, 1},
         "value: Failed to read postcard data: Tried to parse invalid utf-8"},
        {"unknown gate text",
         {1, 1, 1, 3, 'z', 'z', 'z', 0, 0xFF, 0, 1},
         "panic: Failed to deserialize Gate16 from zzz"},
        {"trailing bytes", {0, 3, 0xDE, 0xAD}, "ok"},
        // Both readers take a gate text of up to 8192 bytes, the longest the gate table holds, and no longer.
        {"gate text at the scratch size", long_text_set(circ_test::longest_gate_text()), "ok"},
        {"gate text one byte over", long_text_set(circ_test::longest_gate_text() + "a"), end},
        {"gate text well over", long_text_set(std::string(5 * kPostcardBufferSize, 'a')), end},
    };
    const std::string path = temp_path("eccs_postcard_alike");
    for (const Case& c : cases) {
        EXPECT_EQ(read_outcome([&] { eccs_from_postcard(c.bytes); }), c.outcome) << c.what;
        write_file(path, c.bytes);
        EXPECT_EQ(read_outcome([&] { load_eccs_postcard(path); }), c.outcome) << c.what;
    }
    std::remove(path.c_str());
}

TEST(EccsPostcard, TruncationsAndRandomBytesNeverCrash) {
    std::vector<uint8_t> bytes = eccs_to_postcard(searched_set());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::span<const uint8_t> cut(bytes.data(), n);
        EXPECT_THROW(eccs_from_postcard(cut), ValueError) << n;
    }
    SeededRng gen(5);
    auto start = std::chrono::steady_clock::now();
    std::size_t outcomes[3] = {0, 0, 0};
    for (int round = 0; round < 20000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ++round) {
        std::vector<uint8_t> b = bytes;
        int flips = 1 + static_cast<int>(gen() % 4);
        for (int f = 0; f < flips; ++f) b[gen() % b.size()] = static_cast<uint8_t>(gen());
        if (gen() % 2) b.resize(gen() % b.size());
        try {
            eccs_from_postcard(b);
            ++outcomes[0];
        } catch (const ValueError&) {
            ++outcomes[1];
        } catch (const Panic&) {
            ++outcomes[2];
        }
    }
    EXPECT_GT(outcomes[1], 0u);
}

TEST(EccsPostcard, FileErrors) {
    const TempDir dir("eccs_postcard_errors");
    EXPECT_EQ(error_text<OsError>([&] { load_eccs_postcard(dir / "no_such_dir/none.bin"); }),
              "Failed to open file: No such file or directory (os error 2)");
    // A directory opens but cannot be read: the reader sees an early end.
    EXPECT_EQ(error_text<ValueError>([&] { load_eccs_postcard(dir.path()); }),
              "Failed to read postcard data: Hit the end of buffer, expected more data");
    EXPECT_EQ(error_text<OsError>([&] { dump_eccs_postcard(ECCs({}, 1), dir.path()); }),
              "Failed to create file: Is a directory (os error 21)");
    EXPECT_EQ(error_text<ValueError>([&] { dump_eccs_postcard(searched_set(), "/dev/full"); }),
              "Failed to write postcard data: The serialize buffer is full");
}

// A gate no file may name is refused even when only the last class holds it, at a later instruction of a
// circuit, before the file is touched.
TEST(EccsPostcard, AGateNoFileMayNameInTheLastClassIsRefused) {
    const Gate16 g = circ_test::shadowed_h();
    ECCs s = searched_set();
    ASSERT_GT(s.size(), 5u);
    s.eccs.back().circs.push_back(C({I1(gates::H, 0), I1(gates::T, 1), I1(g, 0)}, {0, 1}));
    circ_test::expect_refused_before_opening([&](const std::string& path) { dump_eccs_postcard(s, path); },
                                             circ_test::refusal(g, gates::H));
}

}  // namespace
}  // namespace tolvane
