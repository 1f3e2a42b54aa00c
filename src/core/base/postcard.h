#pragma once
/// The postcard wire encoding: unsigned LEB128 varints, raw bytes, length-prefixed strings and sequences. A writer into
/// memory or a buffered file, and a reader over a byte buffer or a buffered file. Every malformed input ends in a typed
/// `PostcardError` whose text is the wire library's own error text, so callers only wrap it ("Failed to read postcard
/// data: {}").
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

/// The error kinds of the encoding, each with its fixed display text.
enum class PostcardErrorKind : uint8_t {
    SerializeBufferFull,       // "The serialize buffer is full" (every write or flush failure)
    DeserializeUnexpectedEnd,  // "Hit the end of buffer, expected more data" (early end, read failure, text over
                               // scratch)
    DeserializeBadVarint,      // "Found a varint that didn't terminate. Is the usize too big for this platform?"
    DeserializeBadUtf8,        // "Tried to parse invalid utf-8"
    DeserializeBadEncoding,    // "The original data was not well encoded"
};

/// The display text of an error kind.
const char* postcard_error_text(PostcardErrorKind kind);

/// A failed encode or decode; `what()` is exactly the kind's display text.
class PostcardError : public std::runtime_error {
  public:
    explicit PostcardError(PostcardErrorKind kind) : std::runtime_error(postcard_error_text(kind)), kind_(kind) {}
    PostcardErrorKind kind() const { return kind_; }

  private:
    PostcardErrorKind kind_;
};

/// Size of the write buffer, the read buffer and the text scratch area of the readers: the longest text
/// any reader of this format takes, so the longest gate text a file may hold.
inline constexpr std::size_t kPostcardBufferSize = 8192;

/// Encodes values. In memory mode the bytes accumulate in `bytes()`; in file mode they pass through an
/// 8192-byte buffer to the file, and any failed write throws PostcardError(SerializeBufferFull); in discard
/// mode they pass through the buffer and are dropped, so an encoder can be run to see whether it refuses.
class PostcardWriter {
  public:
    struct Discard {};

    /// Memory mode.
    PostcardWriter() = default;
    /// Discard mode: never fails, keeps nothing.
    explicit PostcardWriter(Discard) : mode_(Mode::Discard) { buf_.reserve(kPostcardBufferSize); }
    /// File mode: creates or truncates `path` (permission bits 0o666 before the umask). A failure throws
    /// OsError "Failed to create file: {}" with the system error text (see os_error_text).
    explicit PostcardWriter(const std::string& path);
    ~PostcardWriter();  // closes the file without reporting errors; call finish() to see them
    PostcardWriter(const PostcardWriter&) = delete;
    PostcardWriter& operator=(const PostcardWriter&) = delete;

    void write_u8(uint8_t v) { put(&v, 1); }
    void write_u32(uint32_t v) { write_varint(v); }
    /// Sizes, counts and lengths (64-bit usize).
    void write_usize(uint64_t v) { write_varint(v); }
    /// A text: byte length as a varint, then the bytes.
    void write_str(std::string_view s);
    /// The count prefix of a sequence, set or map.
    void write_len(uint64_t n) { write_varint(n); }

    /// File mode: flushes the buffer and closes the file (SerializeBufferFull on failure). Memory mode: no-op.
    void finish();
    /// Memory mode: everything written so far.
    const std::vector<uint8_t>& bytes() const { return buf_; }

  private:
    /// Raw bytes, no prefix.
    void put(const void* data, std::size_t len);
    void write_varint(uint64_t v);
    void flush_buffer();
    enum class Mode : uint8_t { Memory, File, Discard };
    Mode mode_ = Mode::Memory;
    std::vector<uint8_t> buf_;
    int fd_ = -1;
};

/// Decodes values from a byte buffer (memory mode) or a file read through an 8192-byte buffer. Each
/// text is taken as if through a scratch area of 8192 bytes, so a longer text is an unexpected end in
/// both modes (as is a failed read): the same bytes decode alike from memory and from a file. Counts
/// read from input are never used to reserve memory: callers push one element at a time. Trailing
/// bytes after a value are not an error.
class PostcardReader {
  public:
    /// Memory mode over `data` (not copied; must outlive the reader).
    explicit PostcardReader(std::span<const uint8_t> data);
    /// File mode: opens `path` for reading. A failure throws OsError "Failed to open file: {}".
    explicit PostcardReader(const std::string& path);
    ~PostcardReader();
    PostcardReader(const PostcardReader&) = delete;
    PostcardReader& operator=(const PostcardReader&) = delete;

    uint8_t read_u8();
    /// Varints of at most 5 / 10 bytes whose last byte carries no bits beyond the type's width,
    /// else DeserializeBadVarint.
    uint32_t read_u32() { return static_cast<uint32_t>(read_varint(32)); }
    uint64_t read_usize() { return read_varint(64); }
    /// The count prefix of a sequence, set or map (usize varint). Do not reserve from it.
    uint64_t read_len() { return read_varint(64); }
    /// A text; the view stays valid until the next read. Invalid UTF-8 → DeserializeBadUtf8.
    std::string_view read_str();

  private:
    uint64_t read_varint(unsigned bits);
    bool refill();  // file mode: reads more into the buffer; false at end of file or on a read error
    /// Makes `n` bytes available contiguously (in the buffer or scratch) and returns them, consuming them.
    const uint8_t* take(std::size_t n);

    const uint8_t* cur_ = nullptr;
    const uint8_t* end_ = nullptr;
    int fd_ = -1;
    std::vector<uint8_t> buf_;      // file mode read buffer
    std::vector<uint8_t> scratch_;  // texts that cross a buffer boundary are assembled here
};

/// Writes a whole value to `path`: creates the file (OsError "Failed to create file: {}"), calls
/// `body(writer)`, flushes and closes; a PostcardError becomes ValueError "Failed to write postcard data: {}".
/// With `rehearse`, `body` first runs into a discarding writer, so that whatever it refuses to encode is
/// refused before the file is created or truncated: the same code decides both, so they cannot disagree.
template <class F>
void write_postcard_file(const std::string& path, F&& body, bool rehearse);

/// Reads a whole value from `path`: opens it (OsError "Failed to open file: {}"), returns `body(reader)`;
/// a PostcardError becomes ValueError "Failed to read postcard data: {}". Panics pass through.
template <class F>
auto read_postcard_file(const std::string& path, F&& body) -> decltype(body(std::declval<PostcardReader&>()));

/// Reads a whole value from bytes in memory: returns `body(reader)`; a PostcardError becomes the same
/// ValueError as in `read_postcard_file`, so a bad input reads alike from memory and from a file.
template <class F>
auto read_postcard_bytes(std::span<const uint8_t> bytes, F&& body) -> decltype(body(std::declval<PostcardReader&>()));

/// `body(reader)` with a PostcardError turned into ValueError "Failed to read postcard data: {}": the
/// one error path of the readers above.
template <class F>
auto read_postcard_value(PostcardReader& r, F&& body) -> decltype(body(std::declval<PostcardReader&>()));

/// Wraps a PostcardError as the ValueError texts of the two file helpers.
[[noreturn]] void throw_postcard_write_error(const PostcardError& e);
[[noreturn]] void throw_postcard_read_error(const PostcardError& e);

template <class F>
void write_postcard_file(const std::string& path, F&& body, bool rehearse) {
    if (rehearse) {
        PostcardWriter sink(PostcardWriter::Discard{});
        body(sink);
    }
    PostcardWriter w(path);
    try {
        body(w);
        w.finish();
    } catch (const PostcardError& e) {
        throw_postcard_write_error(e);
    }
}

template <class F>
auto read_postcard_value(PostcardReader& r, F&& body) -> decltype(body(std::declval<PostcardReader&>())) {
    try {
        return body(r);
    } catch (const PostcardError& e) {
        throw_postcard_read_error(e);
    }
}

template <class F>
auto read_postcard_file(const std::string& path, F&& body) -> decltype(body(std::declval<PostcardReader&>())) {
    PostcardReader r(path);
    return read_postcard_value(r, std::forward<F>(body));
}

template <class F>
auto read_postcard_bytes(std::span<const uint8_t> bytes, F&& body) -> decltype(body(std::declval<PostcardReader&>())) {
    PostcardReader r(bytes);
    return read_postcard_value(r, std::forward<F>(body));
}

}  // namespace tolvane
