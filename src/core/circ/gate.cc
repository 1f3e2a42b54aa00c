#include "core/circ/gate.h"

#include <array>
#include <bit>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "core/base/error.h"
#include "core/base/postcard.h"
#include "core/circ/gates.h"
#include "core/circ/param_expr.h"

namespace tolvane {

// ---------------------------------------------------------------- matrix

GateMatrix GateMatrix::from_rows(std::size_t rows, std::size_t cols, const std::vector<Qcplx>& row_major) {
    GateMatrix m(rows, cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) m.at(r, c) = row_major[r * cols + c];
    return m;
}

GateMatrix GateMatrix::conj_transpose() const {
    GateMatrix t(cols_, rows_);
    for (std::size_t i = 0; i < cols_; ++i)
        for (std::size_t j = 0; j < rows_; ++j) {
            const Qcplx& e = at(j, i);
            t.at(i, j) = Qcplx{e.re, -e.im};
        }
    return t;
}

void GateMatrix::hash(SipHasher13& h) const {
    h.write_u64(rows_);
    h.write_u64(cols_);
    for (const Qcplx& e : data_) e.hash(h);  // storage is already column by column
}

// ---------------------------------------------------------------- entry

uint64_t GateData::hash_value() const {
    SipHasher13 h;
    matrix.hash(h);
    return h.finish();
}

namespace {

void append_text_form(std::string& out, const std::string& name, const std::vector<std::string>& params) {
    out += name;
    if (params.empty()) return;
    out += '(';
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) out += ", ";
        out += params[i];
    }
    out += ')';
}

}  // namespace

std::string GateData::to_string() const {
    std::string s;
    append_text_form(s, name, params);
    return s;
}

// ---------------------------------------------------------------- table

namespace {

constexpr std::size_t kChunkBits = 8;
constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
constexpr std::size_t kMaxGates = 65536;
constexpr std::size_t kChunks = kMaxGates / kChunkSize;

/// Hashes texts for the index by name, so that a lookup can take a string_view without copying it.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

/// Append-only storage in fixed chunks that never move, so an entry's address is stable for the process
/// and a published entry can be read without the lock (the length is published with release order).
/// Beside it, an index from each text form to the first entry that has it: lookups by name (every gate
/// text a file reader meets) cost the same however many gates are registered.
class GateTable {
  public:
    GateTable() {
        std::vector<GateData> builtins = builtin_gate_entries();
        for (GateData& e : builtins) {
            std::string text = e.to_string();
            append_locked(std::move(e), std::move(text));
        }
    }

    SpinRwLock lock;

    std::size_t len() const { return len_.load(std::memory_order_acquire); }

    const GateData& at(std::size_t i) const { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }
    GateData& at_mut(std::size_t i) { return chunks_[i >> kChunkBits][i & (kChunkSize - 1)]; }

    /// The first entry whose text form is `text`. Caller holds the lock (read or write).
    std::optional<Gate16> find_locked(std::string_view text) const {
        const auto it = first_by_text_.find(text);
        if (it == first_by_text_.end()) return std::nullopt;
        return it->second;
    }

    /// Whether some entry is shadowed by an earlier one with its text form. Read without the lock: an entry's
    /// mark is set before the entry is published, so a value made of published gates holds a shadowed one
    /// only if this reads true.
    bool any_shadowed() const { return any_shadowed_.load(std::memory_order_acquire); }

    /// Caller holds the write lock (or is the constructor); `text` is `e`'s text form. Returns the new id.
    /// An entry whose text an earlier entry has is marked as shadowed by that entry, so writers need only
    /// read the mark; lookups by name keep finding the earlier one.
    std::size_t append_locked(GateData&& e, std::string text) {
        std::size_t i = len_.load(std::memory_order_relaxed);
        if (i >= kMaxGates) throw Panic("Gate table is full: at most 65536 gates can be registered");
        std::size_t c = i >> kChunkBits;
        if (!chunks_[c]) chunks_[c] = std::make_unique<GateData[]>(kChunkSize);
        // The last step that can fail: nothing is changed when it throws.
        const auto [first, fresh_text] = first_by_text_.try_emplace(std::move(text), Gate16{static_cast<uint16_t>(i)});
        GateData& slot = chunks_[c][i & (kChunkSize - 1)];
        slot.name = std::move(e.name);
        slot.params = std::move(e.params);
        slot.matrix = std::move(e.matrix);
        slot.adjoint.store(-1, std::memory_order_relaxed);
        slot.shadowed_by = fresh_text ? -1 : first->second.id;
        if (!fresh_text) any_shadowed_.store(true, std::memory_order_release);
        len_.store(i + 1, std::memory_order_release);
        return i;
    }

  private:
    std::array<std::unique_ptr<GateData[]>, kChunks> chunks_{};
    std::atomic<std::size_t> len_{0};
    std::unordered_map<std::string, Gate16, TextHash, std::equal_to<>> first_by_text_;
    std::atomic<bool> any_shadowed_{false};
};

GateTable& table() {
    static GateTable* t = new GateTable();  // lives until the process ends; never destroyed
    return *t;
}

const GateData& checked_entry(Gate16 g) {
    GateTable& t = table();
    std::size_t n = t.len();
    if (g.id >= n) panic_index(n, g.id);
    return t.at(g.id);
}

}  // namespace

namespace gate_table {
SpinRwLock& lock() { return table().lock; }
const GateData& entry(Gate16 g) { return checked_entry(g); }
bool any_shadowed() { return table().any_shadowed(); }
}  // namespace gate_table

// ---------------------------------------------------------------- Gate16

namespace {

/// What adjoint naming appends to a gate's name.
constexpr std::string_view kDagger = "\u2020";

/// Files name gates by their text forms, and their readers take texts of at most kPostcardBufferSize bytes:
/// a longer text could be written but never read back. A gate registered from outside leaves room for the
/// dagger of the adjoint that the search may derive from it. A derived adjoint needs no room of its own:
/// its adjoint's matrix is its source gate's, already in the table, so it never makes a new entry.
constexpr std::size_t kMaxRegisteredText = kPostcardBufferSize - kDagger.size();

/// Returns the id of the entry whose matrix hashes like `fresh`'s, else appends `fresh`, refusing a text
/// form longer than `max_text` bytes (ValueError; nothing is registered then).
Gate16 intern(GateData fresh, std::size_t max_text) {
    const uint64_t h = fresh.hash_value();
    std::string text = fresh.to_string();
    GateTable& t = table();
    WriteGuard guard(t.lock);
    const std::size_t n = t.len();
    for (std::size_t i = 0; i < n; ++i)
        if (t.at(i).hash_value() == h) return Gate16{static_cast<uint16_t>(i)};
    if (text.size() > max_text)
        throw ValueError(fmt::format(
            "The gate's text form (name and parameters) is {} bytes long, but at most {} bytes are allowed: files "
            "name a gate by this text, their readers take texts of up to {} bytes, and its adjoint's name is {} "
            "bytes longer.",
            text.size(), max_text, kPostcardBufferSize, kDagger.size()));
    return Gate16{static_cast<uint16_t>(t.append_locked(std::move(fresh), std::move(text)))};
}

}  // namespace

Gate16 Gate16::create(std::string name, std::vector<std::string> params, GateMatrix matrix) {
    if (!std::has_single_bit(matrix.rows())) throw Panic("Matrix must have a number of rows that is a power of two");
    if (matrix.cols() != matrix.rows()) throw Panic("Matrix must be squared");
    return intern(GateData(std::move(name), std::move(params), std::move(matrix)), kMaxRegisteredText);
}

std::optional<Gate16> Gate16::from_name(std::string_view text) {
    GateTable& t = table();
    ReadGuard guard(t.lock);
    return t.find_locked(text);
}

namespace {

[[noreturn, gnu::cold]] void throw_shadowed(Gate16 g, Gate16 by) {
    throw ValueError(
        fmt::format("Gate {} cannot be written as '{}': that text names gate {}; in a new process, register its "
                    "matrix under a name of its own first",
                    g.id, g.to_string(), by.id));
}

/// The entry of `g`, which files can name only when no earlier entry holds its text form.
const GateData& writable_entry(Gate16 g) {
    const GateData& e = checked_entry(g);
    if (e.shadowed_by >= 0) throw_shadowed(g, Gate16{static_cast<uint16_t>(e.shadowed_by)});
    return e;
}

}  // namespace

Gate16 Gate16::decode_text(std::string_view text) {
    if (auto g = from_name(text)) return *g;
    throw Panic(fmt::format("Failed to deserialize Gate16 from {}", text));
}

std::string Gate16::file_text() const {
    const GateData& e = writable_entry(*this);
    ReadGuard guard(table().lock);
    return e.params.empty() ? e.name : e.to_string();
}

void Gate16::write_postcard(PostcardWriter& w) const {
    const GateData& e = writable_entry(*this);
    ReadGuard guard(table().lock);
    // Most gates have no parameters: their text form is their name, written without a copy.
    if (e.params.empty())
        w.write_str(e.name);
    else
        w.write_str(e.to_string());
}

Gate16 Gate16::read_postcard(PostcardReader& r) { return decode_text(r.read_str()); }

std::size_t Gate16::nqargs() const {
    const GateData& e = checked_entry(*this);
    ReadGuard guard(table().lock);
    return static_cast<std::size_t>(std::countr_zero(e.matrix.rows()));
}

std::string Gate16::name() const {
    const GateData& e = checked_entry(*this);
    ReadGuard guard(table().lock);
    return e.name;
}

std::vector<std::string> Gate16::params() const {
    const GateData& e = checked_entry(*this);
    ReadGuard guard(table().lock);
    return e.params;
}

std::vector<double> Gate16::params_f() const {
    // Copied out under the read lock; evaluated after it is released.
    const std::vector<std::string> texts = params();
    std::vector<double> values;
    values.reserve(texts.size());
    for (const std::string& t : texts) {
        NumericResult r = evaluate_with_pi(t);
        if (const auto* e = std::get_if<NumericError>(&r)) throw ValueError(e->to_string());
        values.push_back(std::get<double>(r));
    }
    return values;
}

Gate16 Gate16::adjoint() const {
    // A published adjoint is read without the lock, so workers asking for it share no lock word.
    if (const auto cached = cached_adjoint()) return *cached;
    const GateData& e = checked_entry(*this);
    GateTable& t = table();
    std::string name;
    std::vector<std::string> params;
    GateMatrix adj;
    {
        ReadGuard guard(t.lock);
        name = e.name + std::string(kDagger);
        params = e.params;
        adj = e.matrix.conj_transpose();
    }
    // At most a dagger longer than this gate's text form, so it fits the readers' limit.
    Gate16 result = intern(GateData(std::move(name), std::move(params), std::move(adj)), kPostcardBufferSize);
    {
        WriteGuard guard(t.lock);
        t.at_mut(id).adjoint.store(result.id, std::memory_order_release);
    }
    return result;
}

const GateMatrix* Gate16::matrix_ptr() const { return &checked_entry(*this).matrix; }

std::optional<Gate16> Gate16::cached_adjoint() const {
    int32_t a = checked_entry(*this).adjoint.load(std::memory_order_acquire);
    if (a < 0) return std::nullopt;
    return Gate16{static_cast<uint16_t>(a)};
}

std::string Gate16::to_string() const {
    const GateData& e = checked_entry(*this);
    ReadGuard guard(table().lock);
    return e.to_string();
}

std::string Gate16::debug_string() const {
    const GateData& e = checked_entry(*this);
    ReadGuard guard(table().lock);
    std::string s = fmt::format("Gate({} -> ", id);
    append_text_form(s, e.name, e.params);
    s += ')';
    return s;
}

}  // namespace tolvane
