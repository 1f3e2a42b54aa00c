#pragma once
/// A persistent singly linked list whose cells are shared without counting: copying a list copies one
/// pointer, `cons` adds one cell in front and leaves the old list valid. Items iterate newest first.
/// Cells come from an `AliasArena`, which frees all its cells at once when the last owner of the arena
/// lets go of it, so no list ever frees a cell and none is freed twice.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace tolvane {

template <class T>
struct AliasCons;

template <class T>
class AliasArena;

template <class T>
class AliasList {
  public:
    using Cell = AliasCons<T>;

    /// Nil.
    constexpr AliasList() = default;
    explicit constexpr AliasList(Cell* cell) : cell_(cell) {}

    /// The newest item; the list must not be Nil.
    const T& head() const { return cell_->head; }
    /// The list without its newest item; the list must not be Nil.
    AliasList tail() const { return cell_->tail; }

    /// A new list {tail: this, head} whose cell is taken from `arena` (and freed with it); this list is
    /// unchanged.
    AliasList cons(const T& head, AliasArena<T>& arena) const;

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        iterator() = default;
        explicit iterator(const Cell* c) : c_(c) {}
        reference operator*() const { return c_->head; }
        pointer operator->() const { return &c_->head; }
        iterator& operator++() {
            c_ = c_->tail.cell_;
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++*this;
            return t;
        }
        friend bool operator==(iterator a, iterator b) { return a.c_ == b.c_; }

      private:
        const Cell* c_ = nullptr;
    };

    /// Newest first.
    iterator begin() const { return iterator(cell_); }
    iterator end() const { return iterator(); }

    /// Number of items (walks the list).
    std::size_t length() const {
        std::size_t n = 0;
        for (const Cell* c = cell_; c; c = c->tail.cell_) ++n;
        return n;
    }
    /// The items oldest first (circuit order) in `out`, which is cleared first and keeps its storage, so
    /// a reused buffer allocates nothing.
    void to_vec(std::vector<T>& out) const {
        out.clear();
        for (const T& x : *this) out.push_back(x);
        std::reverse(out.begin(), out.end());
    }
    /// The items copied out, oldest first (circuit order).
    std::vector<T> to_vec() const {
        std::vector<T> v;
        to_vec(v);
        return v;
    }

    friend bool operator==(AliasList a, AliasList b) { return a.cell_ == b.cell_; }

  private:
    Cell* cell_ = nullptr;
};

template <class T>
struct AliasCons {
    AliasList<T> tail;
    T head;
};

/// Bump allocator of list cells. Not synchronised: one thread builds with it at a time. Share it with
/// std::shared_ptr among every map whose lists reach its cells, so nothing dangles.
template <class T>
class AliasArena {
  public:
    static_assert(std::is_trivially_destructible_v<T>, "arena cells are released without destructors");
    using Cell = AliasCons<T>;
    static constexpr std::size_t kBlockCells = 4096;

    AliasArena() = default;
    AliasArena(const AliasArena&) = delete;
    AliasArena& operator=(const AliasArena&) = delete;

    /// A new list {tail, head} whose cell comes from this arena; `tail` is unchanged. Allocates only when
    /// a block is full (once per kBlockCells cells); an arena that never conses allocates nothing.
    AliasList<T> cons(AliasList<T> tail, const T& head) {
        if (used_ == kBlockCells || blocks_.empty()) {
            blocks_.push_back(std::make_unique_for_overwrite<Cell[]>(kBlockCells));
            used_ = 0;
        }
        Cell* c = &blocks_.back()[used_++];
        c->tail = tail;
        c->head = head;
        return AliasList<T>(c);
    }

  private:
    std::vector<std::unique_ptr<Cell[]>> blocks_;
    std::size_t used_ = 0;
};

template <class T>
AliasList<T> AliasList<T>::cons(const T& head, AliasArena<T>& arena) const {
    return arena.cons(*this, head);
}

}  // namespace tolvane
