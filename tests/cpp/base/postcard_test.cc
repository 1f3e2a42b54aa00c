#include "core/base/postcard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"

namespace tolvane {
namespace {

using namespace test_support;

using Bytes = std::vector<uint8_t>;

template <class F>
PostcardErrorKind decode_error(const Bytes& b, F&& read) {
    PostcardReader r(b);
    try {
        read(r);
    } catch (const PostcardError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoding did not fail";
    return PostcardErrorKind::DeserializeBadEncoding;
}

TEST(Postcard, ErrorTexts) {
    EXPECT_STREQ(PostcardError(PostcardErrorKind::SerializeBufferFull).what(), "The serialize buffer is full");
    EXPECT_STREQ(PostcardError(PostcardErrorKind::DeserializeUnexpectedEnd).what(),
                 "Hit the end of buffer, expected more data");
    EXPECT_STREQ(PostcardError(PostcardErrorKind::DeserializeBadVarint).what(),
                 "Found a varint that didn't terminate. Is the usize too big for this platform?");
    EXPECT_STREQ(PostcardError(PostcardErrorKind::DeserializeBadUtf8).what(), "Tried to parse invalid utf-8");
}

TEST(Postcard, VarintEncodingTable) {
    struct Case {
        uint64_t v;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16384, {0x80, 0x80, 0x01}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        PostcardWriter w;
        w.write_usize(c.v);
        EXPECT_EQ(w.bytes(), c.bytes) << c.v;
        // The value takes exactly its bytes: the next read finds the end.
        EXPECT_EQ(decode_error(c.bytes,
                               [&](PostcardReader& r) {
                                   EXPECT_EQ(r.read_usize(), c.v);
                                   r.read_u8();
                               }),
                  PostcardErrorKind::DeserializeUnexpectedEnd);
    }
}

TEST(Postcard, VarintWidthLimits) {
    // u32: 5 bytes, last at most 0x0F; u64: 10 bytes, last at most 0x01.
    EXPECT_EQ(PostcardReader(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}).read_u32(), 0xFFFFFFFFu);
    // A non-minimal encoding within the width is accepted.
    EXPECT_EQ(PostcardReader(Bytes{0x80, 0x80, 0x00}).read_u32(), 0u);

    using K = PostcardErrorKind;
    struct Case {
        Bytes bytes;
        int bits;
        K kind;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, 32, K::DeserializeBadVarint},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 32, K::DeserializeBadVarint},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, 64, K::DeserializeBadVarint},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 64, K::DeserializeBadVarint},
        {{}, 64, K::DeserializeUnexpectedEnd},
        {{0x80}, 32, K::DeserializeUnexpectedEnd},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 64, K::DeserializeUnexpectedEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(decode_error(c.bytes,
                               [&](PostcardReader& r) {
                                   if (c.bits == 32)
                                       r.read_u32();
                                   else
                                       r.read_usize();
                               }),
                  c.kind);
    }
}

TEST(Postcard, StringsAreLengthPrefixedUtf8) {
    PostcardWriter w;
    w.write_str("h");
    w.write_str("cx");
    w.write_u8(0);
    w.write_u8(1);
    w.write_str("t\xE2\x80\xA0");  // "t†"
    EXPECT_EQ(w.bytes(), (Bytes{0x01, 0x68, 0x02, 0x63, 0x78, 0x00, 0x01, 0x04, 't', 0xE2, 0x80, 0xA0}));
    PostcardReader r(w.bytes());
    EXPECT_EQ(r.read_str(), "h");
    EXPECT_EQ(r.read_str(), "cx");
    EXPECT_EQ(r.read_u8(), 0);
    EXPECT_EQ(r.read_u8(), 1);
    EXPECT_EQ(r.read_str(), "t\xE2\x80\xA0");

    using K = PostcardErrorKind;
    struct Case {
        Bytes bytes;
        K kind;
    } cases[] = {
        {{0x02, 0x68}, K::DeserializeUnexpectedEnd},
        {{0x01, 0xFF}, K::DeserializeBadUtf8},
        {{0x02, 0xC0, 0x80}, K::DeserializeBadUtf8},              // overlong NUL
        {{0x03, 0xED, 0xA0, 0x80}, K::DeserializeBadUtf8},        // surrogate
        {{0x04, 0xF4, 0x90, 0x80, 0x80}, K::DeserializeBadUtf8},  // above U+10FFFF
        {{0x02, 0xE2, 0x80}, K::DeserializeBadUtf8},              // cut sequence
        {{0x01, 0x80}, K::DeserializeBadUtf8},                    // lone continuation
        // A length near 2^64 must fail as an early end, not try to allocate.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x41}, K::DeserializeUnexpectedEnd},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.bytes, [](PostcardReader& rd) { rd.read_str(); }), c.kind);
}

// A small value shaped like the circuit files: a list of (text, byte, byte) plus a word, then a count.
struct Item {
    std::string name;
    uint8_t a, b;
    friend bool operator==(const Item&, const Item&) = default;
};
struct Value {
    std::vector<std::vector<Item>> lists;
    std::vector<uint32_t> words;
    uint64_t tail;
    friend bool operator==(const Value&, const Value&) = default;
};

void write_value(PostcardWriter& w, const Value& v) {
    w.write_len(v.lists.size());
    for (std::size_t i = 0; i < v.lists.size(); ++i) {
        w.write_len(v.lists[i].size());
        for (const Item& it : v.lists[i]) {
            w.write_str(it.name);
            w.write_u8(it.a);
            w.write_u8(it.b);
        }
        w.write_u32(v.words[i]);
    }
    w.write_usize(v.tail);
}

Value read_value(PostcardReader& r) {
    Value v;
    for (uint64_t n = r.read_len(), i = 0; i < n; ++i) {
        std::vector<Item> items;
        for (uint64_t m = r.read_len(), j = 0; j < m; ++j) {
            Item it;
            it.name = std::string(r.read_str());
            it.a = r.read_u8();
            it.b = r.read_u8();
            items.push_back(std::move(it));
        }
        v.lists.push_back(std::move(items));
        v.words.push_back(r.read_u32());
    }
    v.tail = r.read_usize();
    return v;
}

Value sample_value(std::size_t lists, std::size_t name_len) {
    Value v;
    for (std::size_t i = 0; i < lists; ++i) {
        std::vector<Item> items;
        for (std::size_t j = 0; j < i % 7; ++j)
            items.push_back({std::string(name_len + j % 3, static_cast<char>('a' + j)), static_cast<uint8_t>(j),
                             static_cast<uint8_t>(0xFF - j)});
        v.lists.push_back(items);
        v.words.push_back(static_cast<uint32_t>(i * 2654435761u));
    }
    v.tail = 3;
    return v;
}

TEST(Postcard, EveryTruncationIsAnUnexpectedEnd) {
    const Value v = sample_value(12, 3);
    PostcardWriter w;
    write_value(w, v);
    const Bytes full = w.bytes();
    {
        PostcardReader r(full);
        EXPECT_EQ(read_value(r), v);
    }
    for (std::size_t len = 0; len < full.size(); ++len) {
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(decode_error(cut, [](PostcardReader& r) { read_value(r); }),
                  PostcardErrorKind::DeserializeUnexpectedEnd)
            << "length " << len;
    }
}

TEST(Postcard, RandomBytesFailCleanly) {
    // Hostile input either decodes or throws PostcardError; counts are never trusted for allocation.
    SeededRng gen(12345);
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b(gen() % 64);
        for (auto& x : b) x = static_cast<uint8_t>(gen());
        if (round % 3 == 0 && !b.empty()) b[0] = 0xFF;  // huge leading counts
        PostcardReader r(b);
        try {
            read_value(r);
        } catch (const PostcardError&) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
}

TEST(PostcardFile, RoundTripAcrossBufferBoundaries) {
    // Texts up to 200 bytes over ~900 lists cross the 8192-byte read buffer many times.
    const Value v = sample_value(900, 150);
    const std::string path = temp_path("roundtrip");
    write_postcard_file(
        path, [&](PostcardWriter& w) { write_value(w, v); }, false);
    PostcardWriter mem;
    write_value(mem, v);
    const Bytes on_disk = read_bytes(path);
    EXPECT_GT(on_disk.size(), 3 * kPostcardBufferSize);
    EXPECT_EQ(on_disk, mem.bytes());
    EXPECT_EQ(read_postcard_file(path, [](PostcardReader& r) { return read_value(r); }), v);

    // Trailing bytes after the value are ignored.
    Bytes with_tail = on_disk;
    with_tail.insert(with_tail.end(), {0xFF, 0xFF, 0x00});
    write_file(path, with_tail);
    EXPECT_EQ(read_postcard_file(path, [](PostcardReader& r) { return read_value(r); }), v);
    std::remove(path.c_str());
}

// Both readers hold a text in a scratch area of 8192 bytes: a longer text is an early end even though
// the data goes on, from memory as from a file.
TEST(PostcardFile, TextsLongerThanScratchAreAnEarlyEndInBothReaders) {
    const std::string path = temp_path("long_text");
    const std::string end = "Failed to read postcard data: Hit the end of buffer, expected more data";
    for (std::size_t len : {kPostcardBufferSize, kPostcardBufferSize + 1, 10 * kPostcardBufferSize}) {
        SCOPED_TRACE(len);
        PostcardWriter w;
        w.write_u8(7);  // misalign the text against the file buffer
        w.write_str(std::string(len, 'x'));
        w.write_u8(9);
        write_file(path, w.bytes());
        auto body = [](PostcardReader& r) {
            r.read_u8();
            std::size_t n = r.read_str().size();
            EXPECT_EQ(r.read_u8(), 9);
            return n;
        };
        auto outcome = [&](auto read) {
            try {
                return std::to_string(read());
            } catch (const ValueError& e) {
                return std::string(e.what());
            }
        };
        const std::string want = len == kPostcardBufferSize ? std::to_string(len) : end;
        EXPECT_EQ(outcome([&] { return read_postcard_file(path, body); }), want);
        EXPECT_EQ(outcome([&] { return read_postcard_bytes(w.bytes(), body); }), want);
    }
    std::remove(path.c_str());
}

TEST(PostcardFile, ErrorTextsOfTheFileHelpers) {
    const std::string empty = temp_path("empty");
    write_file(empty, Bytes{});
    EXPECT_EQ(
        error_text<ValueError>([&] { read_postcard_file(empty, [](PostcardReader& r) { return r.read_len(); }); }),
        "Failed to read postcard data: Hit the end of buffer, expected more data");
    write_file(empty, Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
    EXPECT_EQ(
        error_text<ValueError>([&] { read_postcard_file(empty, [](PostcardReader& r) { return r.read_len(); }); }),
        "Failed to read postcard data: Found a varint that didn't terminate. Is the usize too big for "
        "this platform?");
    std::remove(empty.c_str());

    const TempDir dir("postcard_errors");
    const std::string missing = dir / "no_such_dir/file.bin";
    EXPECT_EQ(error_text<OsError>([&] { read_postcard_file(missing, [](PostcardReader& r) { return r.read_len(); }); }),
              "Failed to open file: No such file or directory (os error 2)");
    EXPECT_EQ(error_text<OsError>([&] {
                  write_postcard_file(
                      missing, [](PostcardWriter& w) { w.write_len(0); }, false);
              }),
              "Failed to create file: No such file or directory (os error 2)");
    // Panics from the body pass through unchanged.
    const std::string ok = temp_path("panic");
    write_file(ok, Bytes{0x00});
    EXPECT_NE(panic_text([&] {
                  read_postcard_file(
                      ok, [](PostcardReader&) -> int { throw Panic("Failed to deserialize Gate16 from zz"); });
              }),
              "<no panic>");
    std::remove(ok.c_str());
}

TEST(PostcardFile, FailedWritesAreBufferFull) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Small output fails at the final flush, large output during writing: the same text either way.
    for (std::size_t n : {std::size_t{1}, std::size_t{100000}}) {
        EXPECT_EQ(error_text<ValueError>([&] {
                      write_postcard_file(
                          "/dev/full",
                          [&](PostcardWriter& w) {
                              for (std::size_t i = 0; i < n; ++i) w.write_u8(1);
                          },
                          false);
                  }),
                  "Failed to write postcard data: The serialize buffer is full");
    }
}

TEST(PostcardFile, CreatedWithDefaultPermissionsAndTruncated) {
    const std::string path = temp_path("perm");
    write_file(path, Bytes(100, 0xAB));
    const mode_t old = ::umask(022);
    const auto write = [&] {
        write_postcard_file(
            path,
            [](PostcardWriter& w) {
                w.write_len(0);
                w.write_len(3);
            },
            false);
    };
    write();  // over the 100 bytes: truncated
    EXPECT_EQ(read_bytes(path), (Bytes{0x00, 0x03}));
    std::remove(path.c_str());
    write();  // created
    ::umask(old);
    EXPECT_EQ(read_bytes(path), (Bytes{0x00, 0x03}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::remove(path.c_str());
}

// A rehearsed write runs the encoder into nothing first, so a refusal anywhere in the value, even after
// several buffers' worth of bytes, comes before the file is created or truncated.
TEST(PostcardFile, ARehearsedWriteRefusesBeforeTouchingTheFile) {
    const TempDir dir("rehearsal");
    const std::string kept = dir / "kept.bin";
    const std::string fresh = dir / "fresh.bin";
    const Bytes before(100, 0xAB);
    const auto refusing = [](PostcardWriter& w) {
        for (std::size_t i = 0; i < 3 * kPostcardBufferSize; ++i) w.write_u8(1);
        throw ValueError("refused at the end");
    };
    for (bool rehearse : {true, false}) {
        SCOPED_TRACE(rehearse);
        write_file(kept, before);
        std::remove(fresh.c_str());
        EXPECT_EQ(error_text<ValueError>([&] { write_postcard_file(kept, refusing, rehearse); }), "refused at the end");
        EXPECT_EQ(error_text<ValueError>([&] { write_postcard_file(fresh, refusing, rehearse); }),
                  "refused at the end");
        // Unrehearsed, the file is already truncated and partly written when the refusal comes.
        EXPECT_EQ(read_bytes(kept) == before, rehearse);
        EXPECT_EQ(::access(fresh.c_str(), F_OK) == 0, !rehearse);
    }

    // A write that goes through is the same with or without the rehearsal.
    const Value v = sample_value(300, 60);
    write_postcard_file(
        kept, [&](PostcardWriter& w) { write_value(w, v); }, true);
    PostcardWriter mem;
    write_value(mem, v);
    EXPECT_EQ(read_bytes(kept), mem.bytes());
}

}  // namespace
}  // namespace tolvane
