#pragma once
/// Gates: 16-bit ids into one process-wide, append-only gate table (INSTRUCTION_SET) of named unitary matrices.
#include <fmt/format.h>

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/qreal.h"
#include "core/base/siphash.h"
#include "core/base/spin_rw_lock.h"
#include "core/circ/gates.h"

namespace tolvane {

/// A dense complex matrix of Qcplx stored column by column (entry (r, c) at data[c * rows + r]).
class GateMatrix {
  public:
    GateMatrix() = default;
    /// A rows x cols matrix of zeros.
    GateMatrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), data_(rows * cols) {}
    /// From entries given row by row (the way matrices are written on paper).
    static GateMatrix from_rows(std::size_t rows, std::size_t cols, const std::vector<Qcplx>& row_major);

    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    Qcplx& at(std::size_t r, std::size_t c) { return data_[c * rows_ + r]; }
    const Qcplx& at(std::size_t r, std::size_t c) const { return data_[c * rows_ + r]; }
    /// Column-major entries.
    const Qcplx* data() const { return data_.data(); }
    Qcplx* data() { return data_.data(); }

    /// Entry (i, j) of the result is entry (j, i) here with the imaginary sign flipped.
    GateMatrix conj_transpose() const;

    /// Grid equality of every entry (and equal shapes).
    friend bool operator==(const GateMatrix& a, const GateMatrix& b) = default;

    /// Feeds rows, cols (8 bytes each), then every entry column by column, re then im grid words.
    void hash(SipHasher13& h) const;

  private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<Qcplx> data_;
};

struct Gate16;
class PostcardWriter;
class PostcardReader;

/// One table entry. Never changes once appended, except `adjoint`, which goes once from none to a value.
struct GateData {
    std::string name;
    std::vector<std::string> params;
    GateMatrix matrix;
    /// The adjoint's id once computed; -1 while unknown. Atomic so hot paths may read it without the lock.
    std::atomic<int32_t> adjoint{-1};
    /// The earlier entry whose text form equals this one's, or -1: lookups by name find that entry, so files
    /// cannot name this one. Decided when the entry is made; a later entry never shadows an earlier one.
    int32_t shadowed_by = -1;

    GateData() = default;
    GateData(std::string n, std::vector<std::string> p, GateMatrix m)
        : name(std::move(n)), params(std::move(p)), matrix(std::move(m)) {}
    GateData(GateData&& o) noexcept
        : name(std::move(o.name)),
          params(std::move(o.params)),
          matrix(std::move(o.matrix)),
          adjoint(o.adjoint.load(std::memory_order_relaxed)),
          shadowed_by(o.shadowed_by) {}
    GateData& operator=(GateData&&) = delete;

    /// The table's identity hash: SipHash-1-3 (keys zero) of the matrix alone.
    uint64_t hash_value() const;
    /// The text form: name, then "(" params joined by ", " ")" when there are any.
    std::string to_string() const;
};

/// A gate: the index of its entry in the gate table. Equality, order and hash are those of the number.
struct Gate16 {
    uint16_t id = 0;

    friend constexpr bool operator==(Gate16, Gate16) = default;
    friend constexpr std::strong_ordering operator<=>(Gate16, Gate16) = default;
    /// Feeds the id as 2 little-endian bytes.
    void hash(SipHasher13& h) const { h.write_u16(id); }
    /// SipHash-1-3 (keys zero) of the id alone: a gate's stable hash, the same in every process.
    uint64_t hash_value() const {
        SipHasher13 h;
        hash(h);
        return h.finish();
    }

    /// Registers a gate or returns the id of the entry whose matrix hashes alike.
    /// Panics "Matrix must have a number of rows that is a power of two" / "Matrix must be squared".
    /// A new gate's text form may be at most 8189 bytes long (ValueError otherwise), so that it and its
    /// adjoint's, a dagger longer, fit the file readers' 8192-byte text limit.
    static Gate16 create(std::string name, std::vector<std::string> params, GateMatrix matrix);
    /// The first (lowest-id) gate whose text form is exactly `text`.
    static std::optional<Gate16> from_name(std::string_view text);
    /// from_name, panicking "Failed to deserialize Gate16 from {}" when nothing matches (decoding files/objects).
    static Gate16 decode_text(std::string_view text);

    /// Number of qubits: log2 of the matrix's row count.
    std::size_t nqargs() const;
    std::string name() const;
    std::vector<std::string> params() const;
    /// The parameters evaluated in order (param_expr's evaluate_with_pi); the first that fails throws
    /// ValueError with the error's text.
    std::vector<double> params_f() const;
    /// Runs f on the entry's matrix under the table's read lock. f must not register gates or ask adjoints.
    template <class F>
    decltype(auto) matrix(F&& f) const;
    /// The adjoint gate's id; computes, registers and caches it on first use, then reads it without the lock.
    Gate16 adjoint() const;

    /// Lock-free access for hot paths: the entry's matrix, which stays valid and unchanged for the
    /// whole process (the table never moves, removes or changes an entry). Bounds-checked.
    const GateMatrix* matrix_ptr() const;
    /// Lock-free read of the cached adjoint id, if already computed.
    std::optional<Gate16> cached_adjoint() const;

    /// The text form (display): h, rz(pi/3).
    std::string to_string() const;
    /// The debug form: Gate(1 -> h), Gate(17 -> rz(pi/3)).
    std::string debug_string() const;

    /// The text form under which files and the identities' object form name this gate. ValueError
    /// "Gate {} cannot be written as '{}': that text names gate {}; in a new process, register its matrix under a
    /// name of its own first" when an earlier gate has the same text form, since a reader, looking the text up,
    /// would find that gate instead. Within the process the matrix stays bound to this gate (a new name for it
    /// returns this id), hence the new process.
    std::string file_text() const;

    /// Postcard form: file_text as a postcard string (varint byte length, UTF-8 bytes); refuses as file_text
    /// does, before writing anything.
    void write_postcard(PostcardWriter& w) const;
    /// Reads a postcard string and looks it up by name; panics "Failed to deserialize Gate16 from {}".
    static Gate16 read_postcard(PostcardReader& r);

    friend std::ostream& operator<<(std::ostream& os, Gate16 g) { return os << g.to_string(); }
};
static_assert(sizeof(Gate16) == 2);

namespace gate_table {
/// The table's lock (readers: lookups; writers: registration, caching an adjoint).
SpinRwLock& lock();
/// The entry of `g`, bounds-checked ("index out of bounds: the len is {} but the index is {}").
/// Its fields other than `adjoint` never change, so the reference stays valid and readable without the lock.
const GateData& entry(Gate16 g);
/// Whether any gate is shadowed by an earlier one with its text form, so that some value cannot be written.
/// Lock-free; usually false, and then no writer can refuse.
bool any_shadowed();
}  // namespace gate_table

template <class F>
decltype(auto) Gate16::matrix(F&& f) const {
    const GateData& e = gate_table::entry(*this);
    ReadGuard guard(gate_table::lock());
    return std::forward<F>(f)(static_cast<const GateMatrix&>(e.matrix));
}

/// The built-in gates the rest of the system names directly, found by text form in the built-in table.
namespace gates {
inline constexpr Gate16 I{builtin_id("i")};
inline constexpr Gate16 H{builtin_id("h")};
inline constexpr Gate16 X{builtin_id("x")};
inline constexpr Gate16 Z{builtin_id("z")};
inline constexpr Gate16 Y{builtin_id("y")};
inline constexpr Gate16 S{builtin_id("s")};
inline constexpr Gate16 SDG{builtin_id("sdg")};
inline constexpr Gate16 T{builtin_id("t")};
inline constexpr Gate16 TDG{builtin_id("tdg")};
inline constexpr Gate16 CX{builtin_id("cx")};
inline constexpr Gate16 CZ{builtin_id("cz")};
inline constexpr Gate16 SWAP{builtin_id("swap")};
}  // namespace gates

}  // namespace tolvane

template <>
struct fmt::formatter<tolvane::Gate16> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(tolvane::Gate16 g, Ctx& ctx) const {
        std::string s = g.to_string();
        return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
    }
};

template <>
struct std::hash<tolvane::Gate16> {
    std::size_t operator()(tolvane::Gate16 g) const noexcept { return g.id; }
};
