#include "core/base/postcard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/base/error.h"
#include "core/base/os_error.h"

namespace tolvane {

const char* postcard_error_text(PostcardErrorKind kind) {
    switch (kind) {
        case PostcardErrorKind::SerializeBufferFull:
            return "The serialize buffer is full";
        case PostcardErrorKind::DeserializeUnexpectedEnd:
            return "Hit the end of buffer, expected more data";
        case PostcardErrorKind::DeserializeBadVarint:
            return "Found a varint that didn't terminate. Is the usize too big for this platform?";
        case PostcardErrorKind::DeserializeBadUtf8:
            return "Tried to parse invalid utf-8";
        case PostcardErrorKind::DeserializeBadEncoding:
            return "The original data was not well encoded";
    }
    return "The original data was not well encoded";
}

void throw_postcard_write_error(const PostcardError& e) {
    throw ValueError(fmt::format("Failed to write postcard data: {}", e.what()));
}

void throw_postcard_read_error(const PostcardError& e) {
    throw ValueError(fmt::format("Failed to read postcard data: {}", e.what()));
}

namespace {

[[noreturn]] void fail(PostcardErrorKind k) { throw PostcardError(k); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

// ---- writer ----

PostcardWriter::PostcardWriter(const std::string& path) {
    fd_ = open_path(path, O_WRONLY | O_CREAT | O_TRUNC, "Failed to create file");
    mode_ = Mode::File;
    buf_.reserve(kPostcardBufferSize);
}

PostcardWriter::~PostcardWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void PostcardWriter::flush_buffer() {
    if (mode_ == Mode::Discard) {
        buf_.clear();
        return;
    }
    const int err = write_all(fd_, std::string_view(reinterpret_cast<const char*>(buf_.data()), buf_.size()));
    buf_.clear();
    if (err != 0) fail(PostcardErrorKind::SerializeBufferFull);
}

void PostcardWriter::put(const void* data, std::size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (mode_ == Mode::Memory) {
        buf_.insert(buf_.end(), p, p + len);
        return;
    }
    while (len > 0) {
        std::size_t room = kPostcardBufferSize - buf_.size();
        std::size_t n = len < room ? len : room;
        buf_.insert(buf_.end(), p, p + n);
        p += n;
        len -= n;
        if (buf_.size() == kPostcardBufferSize) flush_buffer();
    }
}

void PostcardWriter::write_varint(uint64_t v) {
    uint8_t tmp[10];
    std::size_t n = 0;
    while (v >= 0x80) {
        tmp[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    tmp[n++] = static_cast<uint8_t>(v);
    put(tmp, n);
}

void PostcardWriter::write_str(std::string_view s) {
    write_varint(s.size());
    put(s.data(), s.size());
}

void PostcardWriter::finish() {
    if (mode_ != Mode::File || fd_ < 0) return;
    try {
        flush_buffer();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0 && errno != EINTR) fail(PostcardErrorKind::SerializeBufferFull);
}

// ---- reader ----

PostcardReader::PostcardReader(std::span<const uint8_t> data) : cur_(data.data()), end_(data.data() + data.size()) {}

PostcardReader::PostcardReader(const std::string& path) {
    fd_ = open_path(path, O_RDONLY, "Failed to open file");
    buf_.resize(kPostcardBufferSize);
    cur_ = end_ = buf_.data();
}

PostcardReader::~PostcardReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool PostcardReader::refill() {
    if (fd_ < 0) return false;
    for (;;) {
        ssize_t r = ::read(fd_, buf_.data(), buf_.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;  // end of file or a read error: both are an unexpected end
        cur_ = buf_.data();
        end_ = cur_ + r;
        return true;
    }
}

uint8_t PostcardReader::read_u8() {
    if (cur_ == end_ && !refill()) fail(PostcardErrorKind::DeserializeUnexpectedEnd);
    return *cur_++;
}

uint64_t PostcardReader::read_varint(unsigned bits) {
    const unsigned max_bytes = (bits + 6) / 7;
    const unsigned last_bits = bits % 7;  // payload bits allowed in the last byte (0 means all 7)
    const uint8_t max_last = last_bits == 0 ? uint8_t{0x7F} : static_cast<uint8_t>((1u << last_bits) - 1);
    uint64_t out = 0;
    for (unsigned i = 0; i < max_bytes; ++i) {
        uint8_t b = read_u8();
        out |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            if (i == max_bytes - 1 && b > max_last) fail(PostcardErrorKind::DeserializeBadVarint);
            return out;
        }
    }
    fail(PostcardErrorKind::DeserializeBadVarint);
}

const uint8_t* PostcardReader::take(std::size_t n) {
    // A text is held in a scratch area of kPostcardBufferSize bytes, from memory as from a file: a longer
    // one is an early end in both, so the same bytes read alike whichever reader is given them.
    if (n > kPostcardBufferSize) fail(PostcardErrorKind::DeserializeUnexpectedEnd);
    if (static_cast<std::size_t>(end_ - cur_) >= n) {
        const uint8_t* p = cur_;
        cur_ += n;
        return p;
    }
    // The text crosses the end of the buffer: assemble it from refills (memory mode has none left).
    scratch_.clear();
    while (scratch_.size() < n) {
        if (cur_ == end_ && !refill()) fail(PostcardErrorKind::DeserializeUnexpectedEnd);
        std::size_t want = n - scratch_.size();
        std::size_t have = static_cast<std::size_t>(end_ - cur_);
        std::size_t k = want < have ? want : have;
        scratch_.insert(scratch_.end(), cur_, cur_ + k);
        cur_ += k;
    }
    return scratch_.data();
}

std::string_view PostcardReader::read_str() {
    uint64_t n = read_varint(64);
    const uint8_t* p = take(static_cast<std::size_t>(n));
    if (!valid_utf8(p, static_cast<std::size_t>(n))) fail(PostcardErrorKind::DeserializeBadUtf8);
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

}  // namespace tolvane
