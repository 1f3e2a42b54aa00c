#pragma once
/// Object layouts of the module's classes and the borrow guards.
///
/// Three layouts, chosen per class:
///   Cell<T>        PyObject_HEAD, a borrow flag, the value. For every mutable class.
///   Frozen<T>      PyObject_HEAD, the value. Immutable, no borrow bookkeeping (Gate).
///   FrozenDict<T>  PyObject_HEAD, an instance __dict__, the value. Immutable with free attributes (IdentityCirc);
///                  the only layout that holds Python references, hence the only one the garbage collector tracks.
///
/// Objects are created only through `make<Layout>(type, value...)`; the value is placement-constructed in
/// memory the interpreter allocated and destroyed by the layout's `dealloc`, which ClassDef installs.
#include <cstddef>
#include <new>
#include <optional>
#include <utility>

#include "python/kit/errors.h"
#include "python/kit/ref.h"

namespace tolvane::kit {

/// Layout of a mutable class: shared borrows count up, an exclusive borrow is the mark -1.
template <class T>
struct Cell {
    using value_type = T;
    static constexpr bool has_borrow_flag = true;
    static constexpr bool has_dict = false;

    PyObject ob_base;
    Py_ssize_t borrow_flag;  // 0 free, n > 0 shared borrows, -1 exclusive
    T value;

    static void dealloc(PyObject* self);
};

/// Layout of an immutable class: the value is never changed after creation, read without bookkeeping.
template <class T>
struct Frozen {
    using value_type = T;
    static constexpr bool has_borrow_flag = false;
    static constexpr bool has_dict = false;

    PyObject ob_base;
    T value;

    static void dealloc(PyObject* self);
};

/// Immutable value plus an instance __dict__ (arbitrary attributes can be set on the object). The dict can hold
/// any Python object, the object itself included, so this layout takes part in garbage collection: a cycle
/// through the dict (`a.partner = b; b.partner = a`) is found and freed like one between plain instances.
template <class T>
struct FrozenDict {
    using value_type = T;
    static constexpr bool has_borrow_flag = false;
    static constexpr bool has_dict = true;

    PyObject ob_base;
    PyObject* dict;  // owned, may be null; must directly follow the header (see dict_offset)
    T value;

    static void dealloc(PyObject* self);
    /// tp_traverse: the dict and the type (instances of a heap type own a reference to it).
    static int traverse(PyObject* self, visitproc visit, void* arg);
    /// tp_clear: drops the dict, which breaks any cycle through it; the value holds no Python references.
    static int clear(PyObject* self);
};

namespace detail {
struct DictHead {
    PyObject ob_base;
    PyObject* dict;
};
}  // namespace detail
/// Byte offset of FrozenDict's __dict__ slot (tp_dictoffset).
inline constexpr Py_ssize_t dict_offset = offsetof(detail::DictHead, dict);

/// The layout of `self` (no type check: only for `self` of a slot/method of the class itself).
template <class L>
L* layout(PyObject* self) {
    // Opaque to the optimiser: otherwise, after inlining, it can see a static object such as Py_None reach this
    // cast on a path that the (out-of-line) type check rules out, and warn about bounds it thinks are exceeded.
    asm("" : "+r"(self));
    return reinterpret_cast<L*>(self);
}

/// Creates a new object of `type` (which must use layout L) holding T constructed from `args`.
/// Throws ErrorSet if allocation fails. The new object owns its value.
template <class L, class... A>
Ref make(PyTypeObject* type, A&&... args) {
    Ref obj = Ref::check(type->tp_alloc(type, 0));  // zero-filled memory
    L* o = layout<L>(obj.get());
    if constexpr (L::has_borrow_flag) o->borrow_flag = 0;
    if constexpr (L::has_dict) o->dict = nullptr;
    try {
        new (&o->value) typename L::value_type(std::forward<A>(args)...);
    } catch (...) {
        // The value never existed: free the raw memory without running the value's destructor.
        PyTypeObject* tp = Py_TYPE(obj.get());
        if constexpr (L::has_dict) PyObject_GC_UnTrack(obj.get());  // tp_alloc tracked it
        tp->tp_free(obj.release());
        Py_DECREF(tp);
        throw;
    }
    return obj;
}

namespace detail {
/// Shared by the three layouts: clears the instance __dict__ if any, destroys the value, frees the memory.
template <class L>
void dealloc_layout(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    auto* o = reinterpret_cast<L*>(self);
    if constexpr (L::has_dict) {
        PyObject_GC_UnTrack(self);  // before anything is torn down, so a collection never visits a half-freed object
        Py_CLEAR(o->dict);
    }
    using T = typename L::value_type;
    o->value.~T();
    tp->tp_free(self);
    Py_DECREF(tp);  // a heap type's instances own a reference to it
}
}  // namespace detail

template <class T>
void Cell<T>::dealloc(PyObject* self) {
    detail::dealloc_layout<Cell>(self);
}

template <class T>
void Frozen<T>::dealloc(PyObject* self) {
    detail::dealloc_layout<Frozen>(self);
}

template <class T>
void FrozenDict<T>::dealloc(PyObject* self) {
    detail::dealloc_layout<FrozenDict>(self);
}

template <class T>
int FrozenDict<T>::traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<FrozenDict*>(self)->dict);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

template <class T>
int FrozenDict<T>::clear(PyObject* self) {
    Py_CLEAR(reinterpret_cast<FrozenDict*>(self)->dict);
    return 0;
}

/// A shared borrow of a Cell's value, released when the guard ends.
template <class T>
class Shared {
  public:
    explicit Shared(Cell<T>* c) : c_(c) {
        if (c_->borrow_flag < 0) raise_already_mutably_borrowed();
        ++c_->borrow_flag;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared(Shared&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    ~Shared() {
        if (c_) --c_->borrow_flag;
    }
    const T& operator*() const { return c_->value; }
    const T* operator->() const { return &c_->value; }
    const T& get() const { return c_->value; }

  private:
    Cell<T>* c_;
};

/// An exclusive borrow of a Cell's value, released when the guard ends.
template <class T>
class Exclusive {
  public:
    explicit Exclusive(Cell<T>* c) : c_(c) {
        if (c_->borrow_flag != 0) raise_already_borrowed();
        c_->borrow_flag = -1;
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Exclusive(Exclusive&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    ~Exclusive() {
        if (c_) c_->borrow_flag = 0;
    }
    T& operator*() const { return c_->value; }
    T* operator->() const { return &c_->value; }
    T& get() const { return c_->value; }

  private:
    Cell<T>* c_;
};

// ---- reading objects of a class ----
//
// Every class file reads its receiver, and any operand it reaches by reference rather than as a copy, one way:
//   kit::borrow<C>(obj)->...        a shared read of the value
//   kit::borrow_mut<C>(obj)->...    an exclusive write (classes with a borrow flag only)
// where C is the class descriptor (its Layout names the value type). `obj` must be an instance of C: a class's
// own slots and methods only ever receive its instances, other objects are checked (is_instance, downcast) first.

/// A shared borrow of `obj`'s value, held until the handle ends; `*` and `->` give the value. For a Cell the
/// handle is a Shared<T> guard (RuntimeError "Already mutably borrowed" while an exclusive borrow is held); an
/// immutable layout needs no bookkeeping, so its handle is a plain pointer to the value.
template <class C>
auto borrow(PyObject* obj) {
    using L = typename C::Layout;
    using T = typename L::value_type;
    if constexpr (L::has_borrow_flag) {
        return Shared<T>(layout<L>(obj));
    } else {
        return static_cast<const T*>(&layout<L>(obj)->value);
    }
}

/// An exclusive borrow of `obj`'s value (a Cell): RuntimeError "Already borrowed" when any borrow is held.
template <class C>
Exclusive<typename C::Layout::value_type> borrow_mut(PyObject* obj) {
    return Exclusive<typename C::Layout::value_type>(layout<typename C::Layout>(obj));
}

/// As borrow_mut, but empty instead of raising, for an operation that reports the conflict its own way.
template <class C>
std::optional<Exclusive<typename C::Layout::value_type>> try_borrow_mut(PyObject* obj) {
    auto* cell = layout<typename C::Layout>(obj);
    if (cell->borrow_flag != 0) return std::nullopt;
    return Exclusive<typename C::Layout::value_type>(cell);
}

}  // namespace tolvane::kit
